/*
 * Builds table cells that share a drawn gradient background as wide as the window. Both cell
 * methods first call prepareBackImage, which keeps one image for the latest height, then return a
 * reused cell if the table has one. Otherwise newCell makes the bare cell and the method adds
 * subviews marked with ImageTag, LabelTag or SwitchTag.
 */
#include "BasicTheme.h"

#include "core/GFX.h"
#include "core/Globals.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Responds.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Switch.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"

#include <QLinearGradient>
#include <QPointer>

namespace {

// Falls back to the device's screen width while there is no key window.
double windowWidth() {
    if (const Window* window = Window::keyWindow()) {
        return window->bounds().width();
    }
    return DeviceProfile::current().screenSize.width();
}

}  // namespace

QImage BasicTheme::backImage(double height) {
    auto context = GFX::beginImageContext(QSizeF(windowWidth(), height));
    const double s = context->scale();
    const double h = height * s;  // the drawing's height in pixels
    // The colour stops divide by h, so a zero height skips the painting.
    if (h > 0) {
        // Bottom-up: a one-point ramp from black at the bottom edge to grey 180, a gradient up to grey
        // 219 and a one-point ramp to white at the top edge.
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, h));
        gradient.setColorAt(0, QColor(0, 0, 0));
        // One point as a fraction of the height: for height 80 at scale 2, h is 160 and the inner
        // stops lie at 2/160 = 0.0125 and 158/160 = 0.9875.
        gradient.setColorAt(s / h, QColor(180, 180, 180));
        gradient.setColorAt((h - s) / h, QColor(219, 219, 219));
        gradient.setColorAt(1, QColor(255, 255, 255));
        gradient.setSpread(QGradient::PadSpread);
        context->painter().fillRect(QRectF(QPointF(0, 0), QSizeF(context->pixelSize())), gradient);
    }
    return GFX::endImageContext(std::move(context));
}

QRect BasicTheme::adArea() const {
    const Globals* g = Globals::shared();
    ViewController* controller = g ? g->viewController() : nullptr;
    const QRect bounds = controller && controller->view() ? controller->view()->rect() : QRect();
    // Leaves 89 above and 185 - 89 = 96 below: a 320 by 480 view gives 295 rows from y = 89.
    // Without a view the width is 0 and the height negative, so the rectangle is invalid.
    return QRect(0, 89, bounds.width(), bounds.height() - 185);
}

void BasicTheme::prepareBackImage(double height) {
    // Only one height is cached, so alternating between two heights redraws the image at each
    // change.
    if (_cellBackImage1.isNull() || _cellBackHeight != height) {
        _cellBackImage1 = backImage(height);
        _cellBackHeight = height;
    }
}

// Uses _cellBackImage1 as it stands, so prepareBackImage must have run for this height first.
TableViewCell* BasicTheme::newCell(double height) {
    auto* cell = new TableViewCell(TableViewCell::CellStyle::Default, QString::fromLatin1(kCellIdentifier));
    cell->setGeometry(0, 0, int(windowWidth()), int(height));
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    View::setBackgroundColor(cell, Qt::transparent);
    cell->setBackgroundView(new ImageView(_cellBackImage1));
    return cell;
}

namespace {

Label* addLabel(TableViewCell* cell, const QRect& frame) {
    auto* label = new Label(frame, cell);
    View::setTag(label, BasicTheme::LabelTag);
    label->setNumberOfLines(2);
    label->setFont(Fonts::fontWithName(QStringLiteral("Helvetica"), 18));
    View::setBackgroundColor(label, Qt::transparent);
    return label;
}

}  // namespace

TableViewCell* BasicTheme::cellForTableView(TableView* tableView, double height) {
    prepareBackImage(height);
    if (TableViewCell* reused = tableView->dequeueReusableCellWithIdentifier(QString::fromLatin1(kCellIdentifier))) {
        // Returned as it was last left; image and text are not reset here.
        return reused;
    }
    TableViewCell* cell = newCell(height);
    auto* image = new ImageView(cell);
    image->setGeometry(5, 5, 70, 70);
    View::setTag(image, ImageTag);
    addLabel(cell, QRect(85, 10, 220, 60));
    return cell;
}

TableViewCell* BasicTheme::switchCellForTableView(TableView* tableView, double height, QObject* switchTarget) {
    prepareBackImage(height);
    if (TableViewCell* reused = tableView->dequeueReusableCellWithIdentifier(QString::fromLatin1(kCellIdentifier))) {
        return reused;
    }
    TableViewCell* cell = newCell(height);
    addLabel(cell, QRect(5, 10, 220, 60));
    auto* toggle = new Switch(cell);
    View::setTag(toggle, SwitchTag);
    const QSize size = toggle->size();
    // Centres the switch vertically and keeps its right edge 10 from the cell's: in a cell 320
    // wide, a switch 50 wide has its centre at 285 and spans 260 to 310.
    const QPointF center(cell->width() - size.width() / 2.0 - 10, cell->height() / 2.0);
    toggle->move(int(center.x() - size.width() / 2.0), int(center.y() - size.height() / 2.0));
    // With both margins flexible, the switch stays vertically centred if the cell's height
    // changes.
    View::setAutoresizingMask(toggle, View::FlexibleTopMargin | View::FlexibleBottomMargin);
    // The guarded pointer turns null when the target is destroyed, so a switch that outlives it
    // does nothing when touched.
    QPointer<QObject> target(switchTarget);
    toggle->onTouchUpInside([target](Switch& sender) {
        if (target && responds(target, "switchChange")) {
            send(target, "switchChange", QVariant::fromValue(static_cast<QObject*>(&sender)));
        }
    });
    return cell;
}
