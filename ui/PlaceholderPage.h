// A page standing in for one this build does not have yet: a title bar with the page's title over a dark
// page that names what is missing and the Content or address the page would open.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class Label;
class TitleView;

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    // `missing` names the page ("The player page"), `opens` the Content or address it would open.
    PlaceholderPage(const QRect& frame, const QString& title, const QString& missing, const QString& opens,
                    QWidget* parent = nullptr);
    ~PlaceholderPage() override;

    Q_INVOKABLE QString title() const;
    Q_INVOKABLE void setTitle(const QString& title);

    QString missing() const { return _missing; }
    QString opens() const { return _opens; }
    TitleView* titleView() const { return _titleView; }

private:
    QString _title;
    QString _missing;
    QString _opens;
    TitleView* _titleView = nullptr;
    Label* _text = nullptr;
};
