// The stream chart page: the stream buffer chart, under a title bar or alone. There is one per run,
// handed to the core (Globals::setStreamLogView); the stream player starts and stops its sampling.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class StreamLogChartView;
class TitleView;

class StreamLogView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 44;
    static constexpr int kWidth = 320;

    enum class TitleBar { Shown, None };

    // The page over the frame (height H). With a title bar: the bar at (0, 0, 320, 44) and the chart
    // at (0, 44, 320, H - 44); without (the editions' form): the chart alone at (0, 0, 320, H).
    explicit StreamLogView(const QRect& frame, TitleBar titleBar = TitleBar::Shown,
                           QWidget* parent = nullptr);
    ~StreamLogView() override;

    // The title bar's text; without a title bar setting does nothing and the title is null.
    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE QString title() const;

    // Start or stop the chart's sampling. Callable from any thread: elsewhere than on the main thread
    // they take effect there, later.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

    StreamLogChartView* chartView() const { return _logView; }

private:
    TitleView* _titleView = nullptr;
    StreamLogChartView* _logView = nullptr;
};
