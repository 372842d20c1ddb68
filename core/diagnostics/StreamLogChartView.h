// The stream buffer chart: every half second it samples how many bytes of the playing stream are
// buffered and plots them, 64 samples (32 seconds) a cycle, over bands of 8 KB (one second of a
// 64 kbit/s stream). The scale grows to the largest sample seen and never shrinks.
#pragma once

#include <QRect>
#include <QWidget>

#include <array>
#include <functional>

class Timer;

class StreamLogChartView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSamplesPerCycle = 64;
    static constexpr double kSampleInterval = 0.5;  // application seconds
    static constexpr int kMinimumScale = 1024;      // bytes
    static constexpr int kBandBytes = 8192;         // one band of the chart
    static constexpr int kSampleWidth = 5;          // points between samples

    // Answers the bytes buffered right now.
    using SampleSource = std::function<qint64()>;

    // The chart over the frame, sampling from the start.
    explicit StreamLogChartView(const QRect& frame, QWidget* parent = nullptr);
    ~StreamLogChartView() override;

    // Starts a cycle with an empty chart unless sampling runs already; stop ends sampling.
    void start();
    void stop();
    // Takes one sample; the last sample of a cycle begins the next cycle.
    void tick();

    bool started() const { return _started; }
    // Samples taken in the current cycle (0 to kSamplesPerCycle).
    int position() const { return _position; }
    // The chart's scale in bytes: the largest sample drawn so far, at least kMinimumScale.
    qint64 max() const { return _max; }
    // The band height for a chart height and scale: the height of 8 KB in whole points.
    static int bandHeight(int height, qint64 scale);

    // Where samples come from; by default the radio's count of buffered bytes (0 without a radio).
    void setSampleSource(SampleSource source);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<qint64, kSamplesPerCycle> _buffered{};
    int _position = 0;
    qint64 _max = kMinimumScale;
    bool _started = false;
    Timer* _timer = nullptr;  // child; runs while sampling runs
    SampleSource _source;
};
