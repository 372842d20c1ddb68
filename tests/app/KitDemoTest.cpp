// The kit demo as a person sees it: its screenshot at scale 1 and 2, probed where the title bar, the
// theme rows, the buffer bar and the mirrored icon must be.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

namespace {

QImage runKitDemo(const QString& device, const QString& name) {
    const QString shot = testsupport::outputPath(name);
    QFile::remove(shot);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(BRINTAVELO_KIT_DEMO_BINARY),
                  {"--bundle", testsupport::sourcePath("bundles/standard"), "--device", device, "--screenshot",
                   shot, "--after", "1"});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QImage(shot);
}

int grey(const QImage& image, double s, double x, double y) {
    return qGray(image.pixel(int(x * s), int(y * s)));
}

TEST(KitDemo, ScreenshotShowsEachBuildingBlockWhereItBelongs) {
    struct Case {
        const char* device;
        double scale;
    };
    for (const Case c : {Case{"phone:scale=1", 1}, Case{"phone", 2}}) {
        SCOPED_TRACE(c.device);
        const double s = c.scale;
        const QImage shot = runKitDemo(QString::fromLatin1(c.device),
                                       QStringLiteral("kit-demo@%1.png").arg(int(s)));
        ASSERT_EQ(shot.size(), QSize(int(320 * s), int(480 * s)));

        // Title bar: a grey gradient over its top 22 points above black, a white title in the middle.
        EXPECT_NEAR(grey(shot, s, 4, 0), 127, 12);
        EXPECT_NEAR(grey(shot, s, 4, 21), 53, 12);
        EXPECT_LT(grey(shot, s, 4, 30), 20);
        int white = 0;
        for (int x = 100; x < 220; ++x) {
            for (int y = 10; y < 34; ++y) {
                white += grey(shot, s, x, y) > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(white, 20);

        // Three theme rows of 80 points from y 44: light top edge, dark bottom edge, rising between.
        for (int row = 0; row < 3; ++row) {
            const double top = 44 + 80 * row;
            const int x = 300;  // right of the labels and clear of the switch
            EXPECT_GT(qGray(shot.pixel(int(x * s), int(top * s))), 230) << row;
            // The black edge is a one-point ramp to grey 180: at scale 1 that is one pixel, whose middle
            // is about half way up the ramp.
            EXPECT_LT(qGray(shot.pixel(int(x * s), int((top + 80) * s) - 1)), s == 1 ? 120 : 100) << row;
            EXPECT_NEAR(grey(shot, s, x, top + 78), 180, 6) << row;
            EXPECT_NEAR(grey(shot, s, x, top + 2), 219, 6) << row;
            if (row != 1) {
                // The rounded picture at (5, 5, 70, 70): its corner transparent over the row, its
                // middle the picture.
                EXPECT_NE(shot.pixel(int(40 * s), int((top + 40) * s)), shot.pixel(int(300 * s), int((top + 40) * s)))
                    << row;
            }
        }

        // Buffer bar at y 314: six segments at x = 1 + 32 i, 30 wide, the sixth (255, 191, 0).
        const int barY = int(315 * s);
        EXPECT_EQ(QColor(shot.pixel(int((1 + 32 * 5 + 15) * s), barY)).rgb(), QColor(255, 191, 0).rgb());
        EXPECT_EQ(QColor(shot.pixel(int((1 + 32 * 0 + 15) * s), barY)).rgb(), QColor(255, 0, 0).rgb());
        EXPECT_LT(qRed(shot.pixel(int((1 + 32 * 6 + 15) * s), barY)), 100);  // the seventh is dark

        // The channel picture (32 points) rounded and mirrored at (144, 330): its corners let the
        // black page through, and the reflection repeats the picture's rows upside down below the seam
        // (y 362), fading from half strength: 3 points down, at 103/256.
        EXPECT_LT(grey(shot, s, 144.5, 330.5), 10);
        EXPECT_LT(grey(shot, s, 175.5, 361.5), 10);
        const int seam = int(362 * s);
        const int i = int(3 * s);
        const QRgb above = shot.pixel(int(160 * s), seam - 1 - i);
        const QRgb below = shot.pixel(int(160 * s), seam + i);
        ASSERT_GT(qBlue(above), 100);
        EXPECT_NEAR(qBlue(below), qBlue(above) * 103 / 256, 3);
        EXPECT_NEAR(qRed(below), qRed(above) * 103 / 256, 3);
    }
}

}  // namespace
