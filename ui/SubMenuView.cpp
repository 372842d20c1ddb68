/*
 * Builds a column of rows from item records and turns a tap into either a changed core value or a
 * page pushed into a navigation container. reload() stores each record on its row button as a
 * property, and buttonPressed() and switchChange() read it back from there, so neither needs an
 * index into the list. Switch rows end in Globals::changeValue(); other rows go through the view
 * factory, and the page stays owned by buttonPressed() until a container has taken it as a child.
 */
#include "SubMenuView.h"

#include "NavigationView.h"
#include "TesmorvelNaviController.h"
#include "Theme.h"
#include "ViewFactory.h"
#include "core/GFX.h"
#include "core/Globals.h"
#include "htmlView.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/Responds.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Switch.h"
#include "platform/views/View.h"

#include <cmath>
#include <memory>

namespace {

// The row button's property holding its item record.
constexpr const char* kItemProperty = "subMenuItem";

// In a row 320 wide the title spans 70 to 320 and the detail image 280 to 312.
constexpr int kTitleLeft = 70;
constexpr int kTitleHeight = 30;
constexpr double kTitleFontSize = 17;
constexpr int kIconWidth = 65;
constexpr int kDetailRight = 40;
constexpr int kDetailWidth = 32;
constexpr int kSwitchMargin = 10;

QString text(const QVariantMap& record, const char* key) {
    return Records::text(record.value(QLatin1String(key)));
}

bool isSwitchContent(const QString& content) {
    return content.startsWith(QLatin1String(SubMenuView::kSwitchPrefix));
}

// Cuts by length without looking at the prefix, so callers check isSwitchContent() first;
// "switch:sound" gives "sound".
QString switchKey(const QString& content) {
    return content.mid(int(qstrlen(SubMenuView::kSwitchPrefix)));
}

// switchChange() passes the switch's parent, which is the row button because reload() creates the
// switch as its child.
QVariantMap itemOf(const QWidget* button) {
    return button ? Records::map(button->property(kItemProperty)) : QVariantMap();
}

// An image view that leaves touches to the row under it.
ImageView* imageView(const QRect& frame, const QImage& image, QWidget* parent) {
    auto* view = new ImageView(image, parent);
    view->setGeometry(frame);
    view->setContentMode(ImageView::ContentMode::Center);
    View::setUserInteractionEnabled(view, false);
    return view;
}

}  // namespace

SubMenuView::SubMenuView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

SubMenuView::~SubMenuView() = default;

void SubMenuView::setItems(const QVariantList& items) {
    _items = items;
    // Tells a list that was set, even an empty one, from none at all, which activate() needs.
    _hasItems = true;
    reload();
}

void SubMenuView::setNavi(QWidget* navi) {
    _navi = navi;
}

void SubMenuView::activate() {
    if (_hasItems) {
        reload();
    }
}

// Children are listed in creation order, and reload() creates rows from the top down, so no
// sorting is needed.
QList<Button*> SubMenuView::rowButtons() const {
    QList<Button*> buttons;
    if (_scrollView) {
        for (QObject* child : _scrollView->children()) {
            if (auto* button = qobject_cast<Button*>(child)) {
                buttons.append(button);
            }
        }
    }
    return buttons;
}

void SubMenuView::reload() {
    // The old rows go on the next turn of the event loop: a row's own action may be what rebuilds.
    _backImage = QImage();
    _detailImage = QImage();
    if (_scrollView) {
        View::leaveSuperview(_scrollView);
    }
    // A copy of the child list, because removing views changes the live one during the loop.
    const QObjectList remaining = children();
    for (auto it = remaining.crbegin(); it != remaining.crend(); ++it) {
        if (auto* view = qobject_cast<QWidget*>(*it); view && view->parentWidget() == this) {
            View::removeFromSuperview(view);
        }
    }

    const QRect bounds = rect();
    auto* scroll = new QWidget(this);
    scroll->setGeometry(bounds);
    _scrollView = scroll;

    Globals* globals = Globals::shared();
    Theme* theme = globals ? globals->theme() : nullptr;
    // Without a theme the rows are still built, with white text, an invalid shadow colour and no
    // background picture.
    const QColor textColor = theme ? theme->textColor() : QColor(Qt::white);
    const QColor shadowColor = theme ? theme->textShadowColor() : QColor();
    if (theme) {
        View::setBackgroundColor(scroll, theme->backgroundColor());
    }
    View::setBackgroundColor(this, Qt::transparent);

    const int n = int(_items.size());
    if (n > 0) {
        const int w = bounds.width();
        // Whole-number division: a height of 460 with 7 rows gives 65 each and leaves 5 at the
        // bottom. The check on n above keeps an empty list from dividing by zero.
        const int h = bounds.height() / n;
        // One picture serves all rows, since they share the same size.
        _backImage = theme ? theme->backImage(h) : QImage();
        _detailImage = GFX::detailIcon(textColor);

        for (int i = 0; i < n; ++i) {
            const QVariantMap item = Records::map(_items.at(i));
            const QString content = text(item, "Content");

            auto* row = new Button(scroll);
            row->setGeometry(bounds.x(), bounds.y() + i * h, w, h);
            row->setProperty(kItemProperty, item);
            row->onTouchUpInside([this](Button& sender) { buttonPressed(sender); });

            // Siblings stack in creation order, so the background must be made before the title,
            // the icon and the switch.
            imageView(row->rect(), _backImage, row);

            auto* title =
                new Label(QRect(kTitleLeft, (h - kTitleHeight) / 2, w - kTitleLeft, kTitleHeight), row);
            title->setFont(Fonts::fontWithName(QStringLiteral("HelveticaNeue-Light"), kTitleFontSize));
            title->setTextColor(textColor);
            title->setShadowColor(shadowColor);
            title->setShadowOffset(QSizeF(0, -1));
            title->setText(text(item, "Title"));

            const QString image = text(item, "Image");
            imageView(QRect(0, 0, kIconWidth, h),
                      globals && !image.isEmpty() ? globals->loadImage(image) : QImage(), row);

            if (isSwitchContent(content)) {
                const int left = w - Switch::Width - kSwitchMargin;
                // floor rounds downwards even when the row is lower than the switch and the result
                // is negative, where a plain int conversion would round towards zero.
                const int top = int(std::floor(h / 2.0 - Switch::Height / 2.0));
                auto* toggle = new Switch(QRect(left, top, Switch::Width, Switch::Height), row);
                View::setTag(toggle, kSwitchTag);
                View::setAutoresizingMask(toggle, View::FlexibleTopMargin | View::FlexibleBottomMargin);
                const QVariant value = globals ? globals->getValue(switchKey(content)) : QVariant();
                // A value that is not a number shows as off.
                toggle->setOn(Records::isNumber(value) && Records::boolValue(value));
                // A touch on the switch itself arrives here; a tap elsewhere on the row reaches
                // buttonPressed(), which calls switchChange() on its own.
                toggle->onTouchUpInside([this](Switch& sender) { switchChange(sender); });
            } else {
                imageView(QRect(w - kDetailRight, 0, kDetailWidth, h), _detailImage, row);
            }
            row->show();
        }
    }
    // A widget added to a parent that is already visible stays hidden until shown, which is the
    // case on every rebuild of a visible page.
    scroll->show();
}

void SubMenuView::buttonPressed(Button& button) {
    // A copy of the record, so it outlives the row should opening the page rebuild the list.
    const QVariantMap item = itemOf(&button);
    const QString content = text(item, "Content");

    // Switch rows end here in any case, so their Content never reaches the view factory.
    if (isSwitchContent(content)) {
        if (auto* toggle = qobject_cast<Switch*>(View::viewWithTag(&button, kSwitchTag))) {
            toggle->setOn(!toggle->isOn(), true);
            switchChange(*toggle);
        }
        return;
    }

    Globals* globals = Globals::shared();
    ViewFactory* factory = globals ? globals->viewFactory() : nullptr;
    if (!factory) {
        return;
    }
    // Held here until a container takes it, so each early return below also deletes the page.
    std::unique_ptr<QWidget> page(factory->viewWithContent(content, text(item, "Title"), item, rect()));
    if (!page) {
        return;
    }
    if (auto* web = qobject_cast<htmlView*>(page.get())) {
        web->removeTitleBar();
    }

    // The container found is remembered, but the pointer turns null when that container is
    // destroyed, and the next tap looks the name up again.
    if (!_navi && !_name.isEmpty()) {
        _navi = globals->naviViewWithName(_name);
    }
    QWidget* container = _navi;
    if (!container) {
        return;  // nowhere to show it: the page goes
    }
    bool unwrapped = false;
    // A page that comes in a container of its own (a gallery list, say) joins ours instead: one bar
    // above it, and the pages it opens follow it into our container.
    if (auto* inner = qobject_cast<NavigationView*>(page.get())) {
        QWidget* first = inner->pages().value(0);
        if (!first) {
            return;
        }
        // Detached before page.reset() below destroys the page's own container, which would
        // otherwise delete its child along with it.
        first->setParent(nullptr);
        if (responds(first, "setNavi")) {
            send(first, "setNavi", static_cast<QWidget*>(container));
        }
        page.reset(first);
        unwrapped = true;
    }
    // A container that does not implement the interface can still take part by offering an
    // invokable pushView.
    if (auto* navi = dynamic_cast<TesmorvelNaviController*>(container)) {
        navi->pushView(page.get());
    } else if (responds(container, "pushView")) {
        send(container, "pushView", page.get());
    } else {
        return;
    }
    // The container keeps the page it took; one it left alone goes with us.
    if (page->parent()) {
        QWidget* taken = page.release();
        // Its own container was titled with the item; without a title of its own it keeps that one.
        auto* navi = dynamic_cast<TesmorvelNaviController*>(container);
        if (unwrapped && navi && !responds(taken, "title")) {
            navi->setTitle(text(item, "Title"));
        }
    }
}

// Reads the state from the switch, so the switch must already be toggled when this is called, as
// buttonPressed() does.
void SubMenuView::switchChange(Switch& sender) {
    const QString content = text(itemOf(sender.parentWidget()), "Content");
    if (!isSwitchContent(content)) {
        return;
    }
    if (Globals* globals = Globals::shared()) {
        globals->changeValue(switchKey(content), QVariant(sender.isOn()));
    }
}
