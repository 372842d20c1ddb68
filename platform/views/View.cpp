#include "View.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPalette>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

const char* const AlphaProperty = "_viewAlpha";
const char* const TagProperty = "_viewTag";
const char* const BackgroundColorProperty = "_viewBackgroundColor";

}  // namespace

void View::setAlpha(QWidget* view, double alpha) {
    if (!view) {
        return;
    }
    if (!std::isfinite(alpha)) {
        alpha = 1;
    }
    alpha = std::clamp(alpha, 0.0, 1.0);
    view->setProperty(AlphaProperty, alpha);
    if (alpha >= 1) {
        if (qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) {
            view->setGraphicsEffect(nullptr);
        }
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

double View::alpha(const QWidget* view) {
    if (!view) {
        return 1;
    }
    const QVariant value = view->property(AlphaProperty);
    return value.isValid() ? value.toDouble() : 1.0;
}

void View::setTag(QWidget* view, int tag) {
    if (view) {
        view->setProperty(TagProperty, tag);
    }
}

int View::tag(const QWidget* view) {
    if (!view) {
        return 0;
    }
    return view->property(TagProperty).toInt();
}

QWidget* View::viewWithTag(QWidget* root, int tag) {
    if (!root) {
        return nullptr;
    }
    if (View::tag(root) == tag) {
        return root;
    }
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow()) {
            continue;
        }
        if (QWidget* found = viewWithTag(widget, tag)) {
            return found;
        }
    }
    return nullptr;
}

void View::removeFromSuperview(QWidget* view) {
    if (!view) {
        return;
    }
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void View::setBackgroundColor(QWidget* view, const QColor& color) {
    if (!view) {
        return;
    }
    view->setProperty(BackgroundColorProperty, color);
    QPalette palette = view->palette();
    palette.setColor(view->backgroundRole(), color.isValid() ? color : QColor(Qt::transparent));
    view->setPalette(palette);
    view->setAutoFillBackground(color.isValid() && color.alpha() > 0);
    view->update();
}

QColor View::backgroundColor(const QWidget* view) {
    if (!view) {
        return {};
    }
    return view->property(BackgroundColorProperty).value<QColor>();
}

QImage View::snapshot(QWidget* view, double scale) {
    if (!view || view->width() <= 0 || view->height() <= 0) {
        return {};
    }
    if (!(scale > 0) || !std::isfinite(scale)) {
        qWarning("View::snapshot: scale %g is not usable, rendering at 1", scale);
        scale = 1;
    }
    const QSize pixels(int(std::ceil(view->width() * scale)), int(std::ceil(view->height() * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        qWarning("View::snapshot: no memory for a %dx%d image", pixels.width(), pixels.height());
        return {};
    }
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);

    // The widget being rendered does not apply its own opacity effect: render it opaque, then lay the
    // result down at its alpha. Effects further down the tree apply as usual.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    const bool faded = effect && effect->isEnabled();
    QImage opaque;
    if (faded) {
        opaque = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        opaque.setDevicePixelRatio(scale);
        opaque.fill(Qt::transparent);
        effect->setEnabled(false);
    }
    QPainter painter(faded ? &opaque : &image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Without the window background: what the view does not paint stays transparent.
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    if (faded) {
        effect->setEnabled(true);
        QPainter blend(&image);
        blend.setOpacity(effect->opacity());
        blend.drawImage(QPointF(), opaque);
    }
    return image;
}
