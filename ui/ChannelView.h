// What every channel selector offers the pages that embed it, and how it reports a pick.
#pragma once

#include <QImage>

class QWidget;

class ChannelView {
public:
    virtual ~ChannelView() = default;

    // Feedback for a pick or a press of play.
    virtual void bounce() = 0;
    // The channel list is ready.
    virtual void setChannels() = 0;
    // Show the channel pictures again, leaving album art.
    virtual void showChannel() = 0;
    // Album art of the playing title.
    virtual void showAlbum(const QImage& image) = 0;
    // Follow the radio's selected channel.
    virtual void radioChannelChanged() = 0;
    virtual void setWheelHidden(bool hidden) = 0;
    // The chosen channel index.
    virtual int channel() const = 0;

    // Reports a pick: "channelIconClicked:" with `repeated` to the selector's superview, then to that
    // view's superview, each only when it answers it. The receiver reads the index from channel().
    static void reportPick(QWidget* selector, bool repeated);
};
