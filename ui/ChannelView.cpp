/*
 * Sends a selector's pick to its parent, then its grandparent, skipping one that doesn't answer.
 */
#include "ChannelView.h"

#include "platform/foundation/Responds.h"

#include <QPointer>
#include <QWidget>

void ChannelView::reportPick(QWidget* selector, bool repeated) {
    if (!selector) {
        return;
    }
    // Both are found and guarded before sending, because the first receiver may delete or move
    // widgets.
    QPointer<QWidget> parent = selector->parentWidget();
    QPointer<QWidget> grandparent = parent ? parent->parentWidget() : nullptr;
    if (parent && responds(parent, "channelIconClicked")) {
        send(parent.data(), "channelIconClicked", repeated);
    }
    if (grandparent && responds(grandparent, "channelIconClicked")) {
        send(grandparent.data(), "channelIconClicked", repeated);
    }
}
