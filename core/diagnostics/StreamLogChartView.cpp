/*
 * Samples a byte count on a timer and draws the samples as a curve over a grid. start() empties
 * the cycle and runs the timer, tick() stores one sample and asks for a repaint, and paintEvent()
 * draws the samples taken so far. Painting also raises _max, the scale that the next paint uses,
 * so the scale carries over from cycle to cycle. strokeWithShadow paints the shadow through a
 * separate image layer first and strokes the path over it.
 */
#include "StreamLogChartView.h"

#include "core/GFX.h"

#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "platform/foundation/RunLoop.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

QColor white(double level, double alpha = 1) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}


// Strokes the path with a soft shadow beneath: black at a third of the stroke's alpha, moved by the
// offset and blurred by the blur (both in points).
void strokeWithShadow(QPainter& painter, const QPainterPath& path, const QPen& pen, const QPointF& offset,
                      double blur, const QRectF& clip) {
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPainterPathStroker stroker(pen);
    // The margin of twice the blur leaves room for the soft edge. The layer is drawn moved by the
    // offset later, so the clip is moved back by the same amount here.
    const QRectF area =
        stroker.createStroke(path).boundingRect().adjusted(-2 * blur, -2 * blur, 2 * blur, 2 * blur) &
        clip.translated(-offset);
    if (!area.isEmpty()) {
        const QRect pixels(
            QPoint(int(std::floor(area.left() * scale)), int(std::floor(area.top() * scale))),
            QPoint(int(std::ceil(area.right() * scale)), int(std::ceil(area.bottom() * scale))));
        QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        if (!layer.isNull()) {
            layer.fill(Qt::transparent);
            {
                QPainter draw(&layer);
                draw.setRenderHint(QPainter::Antialiasing);
                // Maps points to layer pixels: at scale 2, with the layer starting at pixel (16,
                // 6), the point (10, 5) lands on layer pixel (4, 4).
                draw.translate(-pixels.topLeft());
                draw.scale(scale, scale);
                draw.strokePath(path, pen);
            }
            layer = GFX::shadowOf(layer, QColor::fromRgbF(0, 0, 0, 1.0f / 3), blur * scale);
            // With the ratio set, the pixel layer is drawn at its size in points.
            layer.setDevicePixelRatio(scale);
            painter.drawImage(QPointF(pixels.left() / scale, pixels.top() / scale) + offset, layer);
        }
    }
    painter.strokePath(path, pen);
}

}  // namespace

StreamLogChartView::StreamLogChartView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    _timer = new Timer(this);
    start();
}

StreamLogChartView::~StreamLogChartView() {
    stop();
}

void StreamLogChartView::setSampleSource(SampleSource source) {
    _source = std::move(source);
}

void StreamLogChartView::start() {
    if (_started) {
        return;
    }
    stop();
    _started = true;
    _position = 0;
    _buffered.fill(0);
    _timer->start(kSampleInterval, true, [this]() { tick(); });
}

void StreamLogChartView::stop() {
    _started = false;
    _timer->stop();
}

void StreamLogChartView::tick() {
    if (_position >= kSamplesPerCycle) {
        return;  // never past the cycle (a full cycle starts over at once)
    }
    qint64 sample = 0;
    if (_source) {
        sample = _source();
    } else if (Globals* globals = Globals::shared(); globals && globals->radio()) {
        sample = globals->radio()->currentBufferSize();
    }
    _buffered[size_t(_position)] = sample;
    update();
    ++_position;
    if (_position == kSamplesPerCycle) {
        // The next cycle begins with an empty chart; the scale stays.
        stop();
        // stop() above has cleared _started; otherwise start() would return at once and the
        // position would stay at the end of the cycle.
        start();
    }
}

int StreamLogChartView::bandHeight(int height, qint64 scale) {
    if (scale <= 0) {
        return 0;
    }
    // Worked in 64 bits and capped before narrowing to int. A height of 416 gives 104 at a scale
    // of 32768, and 3328 at the starting scale of 1024, where one band is taller than the chart.
    return int(std::min<qint64>(qint64(height) * kBandBytes / scale, std::numeric_limits<int>::max()));
}

void StreamLogChartView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const int h = height();
    const qint64 scale = _max;
    const int band = bandHeight(h, scale);

    // A band of 0 would keep both band loops below from advancing, so a scale too large for
    // whole-point bands draws no grid.
    if (band > 0) {
        // Bands of 8 KB from the bottom up, alternating; the first lies just below the view.
        bool first = true;
        for (qint64 y = h; y >= -qint64(band); y -= band) {
            painter.fillRect(QRectF(0, double(y), 320, band), first ? white(0.9) : white(0.87));
            first = !first;
        }
        painter.setPen(QPen(white(0.8), 0.5));
        for (int x = 0; x <= 310; x += 10) {
            painter.drawLine(QPointF(x, 0), QPointF(x, h));
        }
        QFont font = painter.font();
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(QPen(white(0.5), 0.5));
        // With height 416 and band 104, e = 1 draws its line at y 312, labelled 8KB and 1s.
        for (qint64 e = 0; h - e * band >= 0; ++e) {
            const double y = double(h - e * band);
            painter.drawLine(QPointF(0, y), QPointF(w, y));
            painter.drawText(QRectF(5, y - 15, 100, 20), Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral("%1KB").arg(8 * e));
            painter.drawText(QRectF(295, y - 15, 20, 20), Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral("%1s").arg(e));
        }
    }

    if (_position > 0) {
        // Sample i ends at x 5i + 5; the curve begins level with the first sample at x 0.
        QPainterPath curve;
        qint64 largest = scale;
        for (int i = 0; i < _position; ++i) {
            const qint64 value = std::max<qint64>(0, _buffered[size_t(i)]);
            largest = std::max(largest, value);
            // _max starts at 1024 and never falls, so the division never meets 0. With height 416
            // and scale 32768, a sample of 8192 lies 104 above the bottom, at y 312.
            const double y = double(h - value * h / scale);
            if (i == 0) {
                curve.moveTo(0, y);
            }
            curve.lineTo(kSampleWidth * i + kSampleWidth, y);
        }
        QPen glow(QColor::fromRgbF(0, 0, 1, 0.7f), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        strokeWithShadow(painter, curve, glow, QPointF(0, 1), 3, QRectF(rect()));
        painter.strokePath(
            curve, QPen(QColor::fromRgbF(0.3f, 0.3f, 1), 1, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        // A sample above the scale shows beyond the top now; the next frame's scale covers it.
        _max = largest;
    }
}
