// brintavelo-kit-demo: the standard interface's building blocks in one window, for a person to look at
// and for tests to probe: a title bar, a list of theme rows (one with a switch), the ticker, the
// buffer bar and a channel picture rounded and mirrored.
//
//   brintavelo-kit-demo --bundle DIR [--device phone[:scale=1]] [--screenshot FILE --after SECONDS]
#include "core/Globals.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "ui/BasicTheme.h"
#include "ui/IconImageView.h"
#include "ui/KnightView.h"
#include "ui/TitleScrollerView.h"
#include "ui/TitleView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Three 80-point theme rows; the second carries a switch.
class DemoRows : public TableViewDataSource {
public:
    // Keeps a reference to the theme, which must outlive this object; the picture is moved into a
    // member of its own.
    explicit DemoRows(BasicTheme& theme, QImage picture) : _theme(theme), _picture(std::move(picture)) {}

    // Must match the number of titles below, since the row indexes that array unchecked.
    int numberOfRowsInSection(TableView&, int) override { return 3; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        static const char* const titles[] = {"Kestrel Bay Hits", "Wake me with music", "Kestrel Bay Talk"};
        // The theme supplies the cells, and their parts are found by tag. Row 1, the second, takes
        // the cell with the switch.
        TableViewCell* cell = path.row == 1 ? _theme.switchCellForTableView(&table, 80, nullptr)
                                            : _theme.cellForTableView(&table, 80);
        // qobject_cast gives null when the tag isn't there or names another type of view; the part
        // is then left alone.
        if (auto* label = qobject_cast<Label*>(View::viewWithTag(cell, BasicTheme::LabelTag))) {
            label->setText(QString::fromLatin1(titles[path.row]));
        }
        if (auto* image = qobject_cast<ImageView*>(View::viewWithTag(cell, BasicTheme::ImageTag))) {
            image->setImage(IconImageView::roundedImageFromImage(_picture));
        }
        return cell;
    }

private:
    BasicTheme& _theme;
    QImage _picture;
};

// Prints the message and returns the exit status for bad arguments, so main can write "return
// fail(...)".
int fail(const QString& message) {
    std::fprintf(stderr, "brintavelo-kit-demo: %s\n", qPrintable(message));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // With no platform chosen and no display to connect to, Qt draws offscreen, so the program
    // also runs in tests. QApplication picks its platform when constructed, so this has to come
    // before it.
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption bundleOption(QStringLiteral("bundle"), QStringLiteral("The bundle folder."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption deviceOption(QStringLiteral("device"), QStringLiteral("The device to be."),
                                          QStringLiteral("NAME"), QStringLiteral("phone"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save the window as PNG, then quit."),
                                              QStringLiteral("FILE"));
    const QCommandLineOption afterOption(QStringLiteral("after"), QStringLiteral("Seconds before the screenshot."),
                                         QStringLiteral("SECONDS"), QStringLiteral("1"));
    parser.addOptions({bundleOption, deviceOption, screenshotOption, afterOption});
    // parse, unlike process, neither prints nor exits, so errors go through fail; in return --help
    // has to be handled by hand below.
    if (!parser.parse(app.arguments())) {
        return fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // showHelp ends the process, so nothing after it runs.
        parser.showHelp(0);
    }
    QString error;
    const auto device = DeviceProfile::named(parser.value(deviceOption), &error);
    if (!device) {
        return fail(error);
    }
    // Set before the window is built, because the screen size and the screenshot's scale are read
    // from the current profile.
    DeviceProfile::setCurrent(*device);
    if (!parser.isSet(bundleOption)) {
        return fail(QStringLiteral("--bundle DIR is required"));
    }
    Bundle::setMainBundlePath(parser.value(bundleOption));
    if (!Bundle::main().isValid()) {
        return fail(QStringLiteral("no bundle folder at ") + parser.value(bundleOption));
    }
    bool afterOk = false;
    const double after = parser.value(afterOption).toDouble(&afterOk);
    if (!afterOk || after < 0) {
        return fail(QStringLiteral("--after takes a number of seconds"));
    }

    Globals globals;
    // The shared pointer refers to a local of main, so it is cleared again before main returns.
    Globals::setShared(&globals);
    const QImage picture = globals.loadImage(QStringLiteral("play.png"));

    const QSize screen = DeviceProfile::current().screenSize;
    Window window(QRect(QPoint(0, 0), screen));
    ViewController controller;
    globals.setViewController(&controller);
    window.setRootViewController(&controller);
    QWidget* root = controller.view();
    View::setBackgroundColor(root, Qt::black);

    // This pointer keeps the theme alive to the end of main, as the reference held by rows
    // requires; rows is declared later and so is destroyed first.
    auto theme = std::make_shared<BasicTheme>();
    globals.setTheme(theme);

    // The views get root as their parent and aren't deleted here. They are stacked from the top:
    // title 0 to 44, table 44 to 284, ticker 284 to 314, bar 314 to 317, picture from 330.
    auto* title = new TitleView(QRect(0, 0, screen.width(), 44), root);
    title->setText(QStringLiteral("Radio"));

    // About 260 points of text at the ticker's font, on its way in from the right.
    auto* ticker = new TitleScrollerView(QRect(0, 284, screen.width(), 30), root);
    ticker->setTitle(QStringLiteral("Now playing: Demo Artist 7 - Demo Song 7"));

    auto* table = new TableView(root);
    // 240 is three rows of 80; change it together with the row count and the positions of the
    // views below it.
    table->setGeometry(0, 44, screen.width(), 240);
    table->setRowHeight(80);
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    View::setBackgroundColor(table, Qt::black);
    DemoRows rows(*theme, picture);
    // The table asks rows for its cells, so the source has to be set before reloadData.
    table->setDataSource(&rows);
    table->reloadData();

    auto* bar = new KnightView(QRect(0, 314, screen.width(), 3), root);
    bar->setValue(6);
    bar->setMaxValue(10);
    bar->setNeedsDisplay();

    // Rounded first, then mirrored, so the mirror image is made from the rounded corners too.
    const QImage mirrored = IconImageView::mirroredImageFromImage(IconImageView::roundedImageFromImage(picture));
    auto* icon = new ImageView(mirrored, root);
    // The size in points, that is pixels divided by the image's pixel ratio; using pixels would
    // make a picture of ratio 2 twice as large.
    const QSizeF iconSize = mirrored.deviceIndependentSize();
    // Centred across the screen, with fractions cut off: a 57-point picture on a 320-point screen
    // starts at 131.
    icon->setGeometry(int((screen.width() - iconSize.width()) / 2), 330, int(iconSize.width()),
                      int(iconSize.height()));

    window.makeKeyAndVisible();

    if (parser.isSet(screenshotOption)) {
        const QString path = parser.value(screenshotOption);
        // The call runs later, inside app.exec. The path is copied because it is local to this
        // block; the window can be captured by reference because main doesn't return before the
        // event loop ends.
        DelayedCall::after(&window, after, [&window, path]() {
            if (!window.saveScreenshot(path, DeviceProfile::current().scale)) {
                std::fprintf(stderr, "brintavelo-kit-demo: screenshot not written to %s\n", qPrintable(path));
                // A screenshot that couldn't be written makes the program end with status 1; the
                // quit below ends it with 0.
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::quit();
        });
    }
    // Without --screenshot the window stays up until it is closed.
    const int result = app.exec();
    Globals::setShared(nullptr);
    return result;
}
