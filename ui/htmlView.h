// The web page as other pages use it: a page under an optional 44-point title bar that opens one
// address. This build does not show web content yet: the page names the address it would open.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class Label;
class TitleView;

class htmlView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 44;

    // With the title bar.
    explicit htmlView(const QRect& frame, QWidget* parent = nullptr);
    htmlView(const QRect& frame, bool titleBar, QWidget* parent = nullptr);
    ~htmlView() override;

    // Remembers the address; it would load when the page is active.
    Q_INVOKABLE void openAddress(const QString& address);
    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE QString title() const;
    Q_INVOKABLE void activate();
    Q_INVOKABLE void deactivate();
    // A right bar button that edition containers show; not owned.
    Q_INVOKABLE void setRightButton(QWidget* button);
    Q_INVOKABLE QWidget* rightButton() const;
    Q_INVOKABLE void setForceHtmlSize(bool force);
    Q_INVOKABLE void openLinksInBrowser();
    // Heavy pages drop their web content while hidden.
    Q_INVOKABLE void setHeavyPage(bool heavy);
    // Drops the title bar (pages shown under a container's own bar); the content takes its place.
    Q_INVOKABLE void removeTitleBar();

    QString address() const { return _address; }
    bool hasTitleBar() const { return _titleView != nullptr; }
    bool isActive() const { return _active; }
    bool isHeavyPage() const { return _heavy; }
    bool forcesHtmlSize() const { return _forceHtmlSize; }
    bool opensLinksInBrowser() const { return _linksInBrowser; }
    TitleView* titleView() const { return _titleView; }

private:
    void build(bool titleBar);
    void showAddress();

    QString _title;
    QString _address;
    bool _active = false;
    bool _heavy = false;
    bool _forceHtmlSize = false;
    bool _linksInBrowser = false;
    QPointer<QWidget> _rightButton;
    TitleView* _titleView = nullptr;
    Label* _text = nullptr;
};
