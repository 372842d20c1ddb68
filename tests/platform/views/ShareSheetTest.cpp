// The system's "open address" call and its events lines; the share sheet and the compose sheet:
// buttons, window-modal without a nested event loop, what each button does, rendered pixels.
#include "platform/foundation/Clock.h"
#include "platform/foundation/EventWriter.h"
#include "platform/views/Application.h"
#include "platform/views/ComposeSheet.h"
#include "platform/views/ShareSheet.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the opening of addresses and the share and compose sheets through return values,
// callbacks, the events file, the clipboard and rendered pixels. EventLines installs a writer on a
// temporary file and reads its lines back, while HandlerSpy catches addresses bound for the
// desktop. The Sheets fixture provides the key window that sheets attach to. A sheet is shown, a
// button pressed, the finished callback runs, and the sheet is deleted later. Tests therefore call
// this helper to run pending deletions; it makes three passes so that deletions posted during one
// can run in the next.
void deletePostedObjects() {
    for (int pass = 0; pass < 3; ++pass) {
        // Naming the type makes Qt deliver deletions left by deleteLater() even though no event
        // loop is running here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Takes logical points and scales them to the image's pixels: in a snapshot at scale 2, point
// (160, 20) reads pixel (320, 40).
QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

// An event writer on a file of its own for the test's lifetime; lines() reads back those of a type.
class EventLines {
public:
    EventLines() {
        EXPECT_TRUE(_writer.open(_dir.filePath(QStringLiteral("events.jsonl"))));
        _writer.install();
    }
    // Runs before the members are destroyed, so the writer is no longer installed when it goes.
    ~EventLines() { _writer.uninstall(); }

    // Reads the whole file anew on each call, while the writer still has it open, so a line must
    // have reached the file by the time the tested call returns. The empty piece after the last
    // newline parses to an empty object and is passed over; a file that cannot be opened gives no
    // lines.
    QList<QJsonObject> lines(const QString& type) const {
        QFile file(_dir.filePath(QStringLiteral("events.jsonl")));
        QList<QJsonObject> found;
        if (!file.open(QIODevice::ReadOnly)) {
            return found;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("type")).toString() == type) {
                found.append(object);
            }
        }
        return found;
    }

private:
    // Declared before the writer and so destroyed after it: the directory is removed only once the
    // writer is gone.
    QTemporaryDir _dir;
    EventWriter _writer;
};

// Stands in for the desktop's handlers of addresses.
class HandlerSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by its name, which is registered as a string, so it must remain a slot named open
    // that takes a URL.
    void open(const QUrl& url) { opened.append(url); }
};

class LaunchOnly : public ApplicationDelegate {
public:
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

}  // namespace

TEST(OpenURL, WritesAnEventsLineForEveryCallAndHandsOnlyWebAddressesWithAHostOn) {
    struct Case {
        QUrl url;
        bool accepted;
    };
    // Only http and https with a host are accepted. The capitals in HTTPS do not matter, because
    // QUrl lowers the scheme; the two http rows without a host fail despite their scheme.
    const QList<Case> cases = {
        {QUrl(QStringLiteral("http://127.0.0.1:8765/fm.mp3")), true},
        {QUrl(QStringLiteral("HTTPS://example.invalid/a?b=c%20d")), true},
        {QUrl(QStringLiteral("mailto:a@b.c?subject=Hi%20there")), false},
        {QUrl(QStringLiteral("tel:+1555")), false},
        {QUrl(QStringLiteral("itms-apps://store.invalid/app/1")), false},
        {QUrl(QStringLiteral("file:///etc/passwd")), false},
        {QUrl(QStringLiteral("http:///no-host")), false},
        {QUrl(QStringLiteral("http://")), false},
        {QUrl(), false},
        {QUrl(QStringLiteral("javascript:alert(1)")), false},
    };
    HandlerSpy spy;
    const QStringList schemes = {QStringLiteral("http"),      QStringLiteral("https"),
                                 QStringLiteral("mailto"),    QStringLiteral("tel"),
                                 QStringLiteral("itms-apps"), QStringLiteral("file")};
    for (const QString& scheme : schemes) {
        // A registered handler replaces the desktop's own for its scheme, so an address handed on
        // would land in the spy instead of starting a program.
        QDesktopServices::setUrlHandler(scheme, &spy, "open");
    }
    // Has to be installed before the first call, since the lines are matched to the cases by
    // position.
    EventLines events;
    Application application(std::make_unique<LaunchOnly>());
    QList<QPair<QUrl, bool>> signalled;
    QObject::connect(&application, &Application::openRequested, [&](const QUrl& url, bool accepted) {
        signalled.append({url, accepted});
    });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // The static check and the call itself must agree, so callers can ask first without
        // opening anything.
        EXPECT_EQ(Application::isOpenable(c.url), c.accepted);
        EXPECT_EQ(application.openURL(c.url), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(application.lastOpenedURL(), c.url);
        }
    }
    const QList<QJsonObject> lines = events.lines(QStringLiteral("open"));
    // One line per openURL call, refused and empty addresses included. The isOpenable calls in the
    // loop must add none, or there would be twenty lines for the ten cases.
    ASSERT_EQ(lines.size(), cases.size());
    ASSERT_EQ(signalled.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].value(QStringLiteral("address")).toString(),
                  QString::fromUtf8(cases[i].url.toEncoded()));
        EXPECT_EQ(lines[i].value(QStringLiteral("accepted")).toBool(), cases[i].accepted);
        EXPECT_FALSE(lines[i].value(QStringLiteral("time")).toString().isEmpty());
        EXPECT_EQ(signalled[i], qMakePair(cases[i].url, cases[i].accepted));
    }
    // Spelled out because the comparison in the loop uses the same encoding on the expected side;
    // here the %20 must literally survive.
    EXPECT_EQ(lines[2].value(QStringLiteral("address")).toString(),
              QStringLiteral("mailto:a@b.c?subject=Hi%20there"));
    // Under the offscreen platform nothing reaches a desktop handler, accepted or not.
    EXPECT_TRUE(spy.opened.isEmpty());
    for (const QString& scheme : schemes) {
        // The handlers point at the local spy, so they are removed before it goes out of scope.
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

TEST(OpenURL, WithoutAWriterNothingIsWrittenAndTheAnswerStands) {
    // A writer left installed by an earlier test would make the rest prove nothing.
    ASSERT_EQ(EventWriter::installed(), nullptr);
    Application application(std::make_unique<LaunchOnly>());
    EXPECT_TRUE(application.openURL(QUrl(QStringLiteral("http://127.0.0.1/"))));
    EXPECT_FALSE(application.openURL(QUrl(QStringLiteral("tel:1"))));
}

namespace {

class Sheets : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        Clock::setRate(10);
    }
    void TearDown() override {
        window.reset();
        // Runs what is still posted after the window is gone, so that no deletion spills over into
        // a later test.
        deletePostedObjects();
        Clock::reset();
    }

    // Red at 220 with green and blue at 20 lies well within the limits of 180 and 60 that the
    // pixel checks use, which leaves room for smoothing when the image is scaled.
    static QImage redSquare(int side) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(220, 20, 20));
        return image;
    }

    std::unique_ptr<Window> window;
};

}  // namespace

TEST(ShareSheetButtons, TheActivitiesThenCopyThenCancel) {
    struct Case {
        QStringList activities;
        QStringList titles;
    };
    const QList<Case> cases = {
        {{}, {QStringLiteral("Copy"), QStringLiteral("Cancel")}},
        {{QStringLiteral("iTunes")},
         {QStringLiteral("iTunes"), QStringLiteral("Copy"), QStringLiteral("Cancel")}},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
          QStringLiteral("E")},
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
          QStringLiteral("E"), QStringLiteral("Copy"), QStringLiteral("Cancel")}},
    };
    for (const Case& c : cases) {
        QList<ShareSheet::Activity> activities;
        for (const QString& title : c.activities) {
            activities.append({title.toLower(), title, QImage(), {}});
        }
        // Never shown, so it can live on the stack; the sheets that are shown are made with new
        // because they delete themselves.
        ShareSheet sheet(QStringLiteral("text"), QImage(), activities);
        QStringList titles;
        for (int i = 0; i < sheet.numberOfButtons(); ++i) {
            titles.append(sheet.buttonTitleAtIndex(i));
        }
        EXPECT_EQ(titles, c.titles);
        // Copy and Cancel follow the activities: with five of them, Copy is 5 and Cancel 6.
        EXPECT_EQ(sheet.copyButtonIndex(), c.activities.size());
        EXPECT_EQ(sheet.cancelButtonIndex(), c.activities.size() + 1);
        // A sheet that is not on screen refuses the press, so no activity can run from it.
        EXPECT_FALSE(sheet.pressButton(0)) << "not shown";
        // Tiles sit in rows above Cancel, none overlapping another.
        for (int i = 0; i < sheet.numberOfButtons(); ++i) {
            // A tile's bottom may reach Cancel's top but not pass it. For Cancel itself the limit
            // is 44 points lower, as its own bottom could not meet a limit at its own top.
            EXPECT_LT(sheet.buttonFrame(i).bottom(), sheet.buttonFrame(sheet.cancelButtonIndex()).top() + 1 +
                                                         (i == sheet.cancelButtonIndex() ? 44 : 0));
            for (int j = 0; j < i; ++j) {
                EXPECT_FALSE(sheet.buttonFrame(i).intersects(sheet.buttonFrame(j))) << i << " " << j;
            }
        }
    }
}

TEST_F(Sheets, ShareSheetOpensWindowModalShowsTextAndImageAndPerformsTheChosenActivity) {
    QStringList performed;
    QStringList finished;
    auto* sheet = new ShareSheet(QStringLiteral("Now playing: Song - Artist"), redSquare(200),
                                 {{QStringLiteral("musicSearch"), QStringLiteral("iTunes"), QImage(),
                                   [&] { performed.append(QStringLiteral("search")); }}});
    // Called before the sheet closes, so the callback may still use it.
    sheet->onFinished([&](ShareSheet& s, const QString& type) {
        EXPECT_TRUE(s.isVisible());
        finished.append(type);
    });
    bool loopTurned = false;
    // A zero timer fires on the first turn of any event loop. If it has not fired when showInView
    // returns, no nested loop ran inside.
    QTimer::singleShot(0, [&loopTurned]() { loopTurned = true; });
    sheet->showInView(window.get());
    EXPECT_FALSE(loopTurned);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window.get());
    EXPECT_EQ(ShareSheet::frontmost(), sheet);
    // The panel takes time to reach its place. QRect::bottom() is the last row inside, hence 479
    // for a window 480 high.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->panelFrame().bottom() == window->height() - 1; }));

    const QImage shot = View::snapshot(sheet, 2);
    ASSERT_TRUE(shot.save(testsupport::outputPath("share-sheet.png")));
    const QRect imageFrame = sheet->imageFrame();
    ASSERT_FALSE(imageFrame.isEmpty());
    const QColor image = pixelAt(shot, imageFrame.center().x(), imageFrame.center().y());
    EXPECT_GT(image.red(), 180) << image.name().toStdString();
    EXPECT_LT(image.green(), 60) << image.name().toStdString();
    // The text stands right of the image: light ink on the dark panel.
    const QRect text = testsupport::inkBounds(
        shot.copy(QRect(QPoint(imageFrame.right() + 4, imageFrame.top()) * 2, QSize(200, 64) * 2)),
        [](const QColor& c) { return c.lightness() > 180; });
    EXPECT_FALSE(text.isEmpty());
    // Above the panel the window is dimmed, not hidden.
    EXPECT_GT(pixelAt(shot, 160, 20).alpha(), 0);
    // The snapshot keeps the sheet's own transparency: above 0 something is painted there, below
    // 160 the window would still show through.
    EXPECT_LT(pixelAt(shot, 160, 20).alpha(), 160);

    // The tile is a real button: a click presses it.
    QPointer<ShareSheet> watch(sheet);
    // Looking the widget up at the reported frame's centre shows that the frame matches a real
    // button and that nothing covers it.
    auto* tile = qobject_cast<QAbstractButton*>(sheet->childAt(sheet->buttonFrame(0).center()));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->text(), QStringLiteral("iTunes"));
    tile->click();
    EXPECT_EQ(performed, QStringList{QStringLiteral("search")});
    EXPECT_EQ(finished, QStringList{QStringLiteral("musicSearch")});
    // Hidden at once but deleted later, so the pointer may still be used until the posted
    // deletions run.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(ShareSheet::frontmost(), nullptr);
    deletePostedObjects();
    EXPECT_TRUE(watch.isNull());
}

TEST_F(Sheets, ShareSheetCopyAndCancelAndEscape) {
    struct Case {
        const char* how;
        QString finished;
        QString clipboard;
    };
    // Only the copy row may change the clipboard; the other two must leave "before" in place, and
    // none may run the activity.
    const QList<Case> cases = {
        {"copy", ShareSheet::CopyActivityType, QStringLiteral("Song \u2013 Caf\u00e9")},
        {"cancel", QString(), QStringLiteral("before")},
        {"escape", QString(), QStringLiteral("before")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Set again for each row, so text copied by the first cannot pass for the result of a
        // later one.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        int performed = 0;
        QStringList finished;
        auto* sheet =
            new ShareSheet(QStringLiteral("Song \u2013 Caf\u00e9"), QImage(),
                           {{QStringLiteral("x"), QStringLiteral("X"), QImage(), [&] { ++performed; }}});
        sheet->onFinished([&](ShareSheet&, const QString& type) { finished.append(type); });
        // Relies on SetUp having made the fixture's window the key window.
        sheet->showInView(nullptr);
        EXPECT_EQ(sheet->parentWidget(), window.get()) << "no view: the key window";
        EXPECT_TRUE(sheet->imageFrame().isEmpty());
        if (QByteArray(c.how) == "copy") {
            EXPECT_TRUE(sheet->pressButton(sheet->copyButtonIndex()));
        } else if (QByteArray(c.how) == "cancel") {
            EXPECT_TRUE(sheet->pressButton(sheet->cancelButtonIndex()));
        } else {
            // Sent straight to the sheet, so the test does not depend on which widget has the
            // keyboard focus.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(sheet, &escape);
        }
        // Exactly one report for each sheet, whichever way it was closed.
        EXPECT_EQ(finished, QStringList{c.finished});
        EXPECT_EQ(performed, 0);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        EXPECT_EQ(ShareSheet::frontmost(), nullptr);
        // Clears this row's sheet away before the next one attaches to the same window.
        deletePostedObjects();
    }
}

TEST_F(Sheets, ComposeSheetPostWritesTheEditedTextAndSendsNothingCancelWritesNothing) {
    EventLines events;
    struct Case {
        int button;
        QImage image;
        QUrl link;
        bool posted;
    };
    const QList<Case> cases = {
        {ComposeSheet::PostButtonIndex, redSquare(60), QUrl(QStringLiteral("http://127.0.0.1/song?id=1")),
         true},
        {ComposeSheet::PostButtonIndex, QImage(), QUrl(), true},
        {0, redSquare(60), QUrl(), false},
    };
    // Adds up over the rows because the events file is never emptied: 1, 2 and, after the
    // cancelled sheet, still 2.
    int expectedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QList<bool> finished;
        // The percent signs must come out as they went in, which they would not if the text were
        // ever used as a format.
        auto* sheet = new ComposeSheet(QStringLiteral("Listening to %@ on 100% radio"), c.image, c.link);
        sheet->setTitle(QStringLiteral("Tweet"));
        sheet->onFinished([&](ComposeSheet& s, bool posted) {
            EXPECT_TRUE(s.isVisible());
            finished.append(posted);
        });
        bool loopTurned = false;
        QTimer::singleShot(0, [&loopTurned]() { loopTurned = true; });
        sheet->showInView(window.get());
        EXPECT_FALSE(loopTurned);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(ComposeSheet::frontmost(), sheet);
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), QStringLiteral("Cancel"));
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), QStringLiteral("Post"));
        EXPECT_LT(sheet->buttonFrame(0).right(), sheet->buttonFrame(1).left()) << "Cancel left, Post right";
        // Puts the cursor behind the initial text, so that the insertion is appended as the
        // expected line has it.
        sheet->editor()->moveCursor(QTextCursor::End);
        sheet->editor()->insertPlainText(QStringLiteral(" \u266b"));
        // Clicks the widget found under the reported frame, which checks layout and action
        // together.
        auto* button = qobject_cast<QPushButton*>(sheet->childAt(sheet->buttonFrame(c.button).center()));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(finished, QList<bool>{c.posted});
        EXPECT_EQ(ComposeSheet::frontmost(), nullptr);
        expectedLines += c.posted ? 1 : 0;
        const QList<QJsonObject> lines = events.lines(QStringLiteral("compose"));
        ASSERT_EQ(lines.size(), expectedLines);
        if (c.posted) {
            const QJsonObject line = lines.last();
            EXPECT_EQ(line.value(QStringLiteral("text")).toString(),
                      QStringLiteral("Listening to %@ on 100% radio \u266b"));
            // A row without a link expects an empty text here, as an empty QUrl encodes to
            // nothing.
            EXPECT_EQ(line.value(QStringLiteral("link")).toString(), QString::fromUtf8(c.link.toEncoded()));
            // Without an image the key must be present with an explicit null: Qt reports a missing
            // key as undefined, for which isNull() is false.
            EXPECT_EQ(line.value(QStringLiteral("image")).isNull(), c.image.isNull());
        }
        deletePostedObjects();
    }
}

TEST_F(Sheets, ComposeSheetShowsTheImageAndItsCard) {
    auto* sheet =
        new ComposeSheet(QStringLiteral("Hello"), redSquare(60), QUrl(QStringLiteral("http://127.0.0.1/")));
    sheet->setTitle(QStringLiteral("Tweet"));
    sheet->showInView(window.get());
    const QImage shot = View::snapshot(sheet, 2);
    ASSERT_TRUE(shot.save(testsupport::outputPath("compose-sheet.png")));
    const QRect card = sheet->cardFrame();
    // Four points in from the lower left corner, where the card's own colour is expected rather
    // than text or image.
    EXPECT_GT(pixelAt(shot, card.left() + 4, card.bottom() - 4).lightness(), 200) << "a light card";
    // Searches the whole snapshot, so a single red pixel outside the card would widen the bounds
    // and fail the check below.
    const QRect red = testsupport::inkBounds(
        shot, [](const QColor& c) { return c.red() > 180 && c.green() < 60 && c.blue() < 60; });
    EXPECT_FALSE(red.isEmpty());
    // The card's frame is in points and the bounds in pixels, hence the doubling for scale 2.
    EXPECT_TRUE(QRect(card.topLeft() * 2, card.size() * 2).contains(red)) << "the image sits on the card";
    // Cancels, so that this sheet does not remain the frontmost one after the test.
    EXPECT_TRUE(sheet->pressButton(0));
}

#include "ShareSheetTest.moc"
