// The system output volume: what a WAV sink writes follows it, values are kept within 0 … 1, and
// every change (only a change) is posted.
#include "platform/audio/SystemVolume.h"
#include "platform/audio/WavSink.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class SystemVolumeTest : public ::testing::Test {
protected:
    void SetUp() override { SystemVolume::setValue(1); }
    void TearDown() override { SystemVolume::setValue(1); }
};

std::vector<int16_t> samplesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<int16_t> samples;
    for (qsizetype at = 44; at + 2 <= bytes.size(); at += 2) {
        samples.push_back(qFromLittleEndian<qint16>(bytes.constData() + at));
    }
    return samples;
}

TEST_F(SystemVolumeTest, WavSinkSamplesScaleWithTheVolume) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.wav"));
    // Two frames per block: loud and quiet samples of both signs, the extremes included.
    const std::vector<int16_t> block = {1000, -1000, 32767, -32768};
    const double volumes[] = {1, 0.5, 0.25, 0, 0.8};
    {
        std::unique_ptr<WavSink> sink = WavSink::open(path);
        ASSERT_TRUE(sink);
        for (double volume : volumes) {
            SystemVolume::setValue(volume);
            sink->interrupt();  // no pacing: the write returns at once
            sink->write(block.data(), block.size() / 2);
        }
        // What the sink was given stays as it was.
        EXPECT_EQ(block, (std::vector<int16_t>{1000, -1000, 32767, -32768}));
    }
    const std::vector<int16_t> written = samplesOf(path);
    ASSERT_EQ(written.size(), block.size() * std::size(volumes));
    for (size_t b = 0; b < std::size(volumes); ++b) {
        for (size_t i = 0; i < block.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "volume " << volumes[b] << ", sample " << i);
            EXPECT_EQ(written[b * block.size() + i], int16_t(std::lrint(block[i] * volumes[b])));
        }
    }
}

TEST_F(SystemVolumeTest, ApplyLeavesFullVolumeAloneAndScalesIntoTheScratch) {
    const std::vector<int16_t> samples = {300, -301, 7};
    std::vector<int16_t> scratch;
    EXPECT_EQ(SystemVolume::apply(samples.data(), samples.size(), scratch), samples.data());
    EXPECT_TRUE(scratch.empty());
    SystemVolume::setValue(0.5);
    const int16_t* scaled = SystemVolume::apply(samples.data(), samples.size(), scratch);
    ASSERT_EQ(scaled, scratch.data());
    EXPECT_EQ(scratch, (std::vector<int16_t>{150, -150, 4}));  // rounded to the nearest, halves to even
}

TEST_F(SystemVolumeTest, ValuesAreClampedAndOnlyChangesArePosted) {
    QObject context;
    std::vector<double> posted;
    NotificationCenter::defaultCenter().addObserver(
        &context, SystemVolume::DidChangeNotification,
        [&](const QVariant& object) { posted.push_back(object.toDouble()); });
    struct Case {
        double given;
        double kept;
    };
    const Case cases[] = {
        {0.3, 0.3},
        {0.3, 0.3},
        {-0.5, 0},
        {1.5, 1},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 1},
        {0, 0},
        {0.75, 0.75},
    };
    for (const Case& c : cases) {
        SystemVolume::setValue(c.given);
        EXPECT_EQ(SystemVolume::value(), c.kept) << "given " << c.given;
    }
    // The repeated 0.3 is not posted: only changes are.
    EXPECT_EQ(posted, (std::vector<double>{0.3, 0, 1, 0, 1, 0, 0.75}));
}

}  // namespace
