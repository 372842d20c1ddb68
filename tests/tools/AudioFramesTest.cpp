// Cutting the audio fixtures and damaged copies of them into frames.
#include "tools/demoserver/AudioFrames.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Checks how AudioFrames cuts MP3 and ADTS data into frames: whole fixtures, copies with tags and
// junk added, and data without frames. The fixtures are read from the source tree, and the damaged
// copies are built from the frames of a first, undamaged split, so both results can be compared
// frame by frame.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(BRINTAVELO_FIXTURE_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

}  // namespace

TEST(AudioFramesTest, CutsEachFixtureIntoFramesThatCoverIt) {
    const struct {
        const char* file;
        AudioFrames::Kind kind;
        int sampleRate;
        int samplesPerFrame;
        int kilobitsPerSecond;  // 0: not constant
    } cases[] = {
        {"tone440.mp3", AudioFrames::Kind::Mpeg, 44100, 1152, 128},
        {"tone660-48k.mp3", AudioFrames::Kind::Mpeg, 48000, 1152, 64},
        {"tone880-22k.mp3", AudioFrames::Kind::Mpeg, 22050, 576, 32},
        {"tone550.aac", AudioFrames::Kind::Adts, 44100, 1024, 0},
        {"tone330.aac", AudioFrames::Kind::Adts, 32000, 1024, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = fixture(c.file);
        const AudioFrames frames = AudioFrames::split(bytes);
        ASSERT_FALSE(frames.isEmpty());
        EXPECT_EQ(frames.kind(), c.kind);
        qsizetype next = 0;
        for (const AudioFrames::Frame& frame : frames.frames()) {
            // Each frame must begin where the last one ended. Together with the total below this
            // proves that the frames cover the file without gaps or overlaps.
            ASSERT_EQ(frame.offset, next);
            EXPECT_EQ(frame.sampleRate, c.sampleRate);
            // For tone440.mp3 this is 1152 / 44100, about 0.026 seconds.
            EXPECT_DOUBLE_EQ(frame.seconds, double(c.samplesPerFrame) / c.sampleRate);
            next += frame.size;
        }
        EXPECT_EQ(next, bytes.size());
        EXPECT_NEAR(frames.seconds(), 4.0, 0.1);
        if (c.kilobitsPerSecond > 0) {
            EXPECT_EQ(frames.kilobitsPerSecond(), c.kilobitsPerSecond);
        }
    }
}

TEST(AudioFramesTest, SkipsTagsAndStrayBytesAroundFrames) {
    for (const char* name : {"tone440.mp3", "tone550.aac"}) {
        SCOPED_TRACE(name);
        const AudioFrames clean = AudioFrames::split(fixture(name));
        // The junk goes in after the second frame, so a third is needed for it to lie between two.
        ASSERT_GE(clean.frames().size(), 3);

        // An ID3v2 tag whose body holds a false frame sync, junk with syncs between two frames, and an
        // ID3v1 tag at the end.
        QByteArray tagBody(20, 'x');
        tagBody[3] = char(0xFF);
        tagBody[4] = char(0xFB);
        // The length is given because the header contains zero bytes, at which a plain C string
        // would end. The tenth byte is the tag's size, 20.
        QByteArray damaged = QByteArray("ID3\x03\x00\x00\x00\x00\x00", 9) + char(tagBody.size()) + tagBody;
        for (qsizetype i = 0; i < clean.frames().size(); ++i) {
            damaged += clean.frame(i);
            if (i == 1) {
                // The closing 0xFF runs into the first 0xFF of the next frame, whose real start is
                // thus one byte later than it seems.
                damaged += QByteArray("\xFF\xFF\xF1junk\xFF", 8);
            }
        }
        damaged += "TAG" + QByteArray(125, '\0');

        const AudioFrames frames = AudioFrames::split(damaged);
        ASSERT_EQ(frames.frames().size(), clean.frames().size());
        for (qsizetype i = 0; i < frames.frames().size(); ++i) {
            ASSERT_EQ(frames.frame(i), clean.frame(i)) << "frame " << i;
        }
        EXPECT_DOUBLE_EQ(frames.seconds(), clean.seconds());
    }
}

TEST(AudioFramesTest, FindsNothingInDataWithoutFrames) {
    // The last entry is a tag header announcing 127 * 128 + 127 = 16383 bytes, none of which
    // follow, so skipping the tag leads past the end of the data.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not audio at all"), QByteArray(4096, '\xFF'),
                                    QByteArray("ID3\x04\x00\x00\x00\x00\x7F\x7F", 10)}) {
        const AudioFrames frames = AudioFrames::split(bytes);
        EXPECT_TRUE(frames.isEmpty());
        EXPECT_EQ(frames.kind(), AudioFrames::Kind::None);
        EXPECT_EQ(frames.kilobitsPerSecond(), 0);
    }
    EXPECT_TRUE(AudioFrames::load(QStringLiteral("/nonexistent/tone.mp3")).isEmpty());
}
