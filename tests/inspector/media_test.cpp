// SPDX-License-Identifier: GPL-3.0-or-later
// Audio and video details over files ffmpeg makes here: the length, the
// first video stream's size, codec names (each once), and files that are
// not media.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "inspector/fileinfo.h"

using namespace brindlex;

namespace {

// Makes small real files with the ffmpeg program and checks what loadMediaInfo reads from them.
// The helper runs the program to its end and reports whether it worked; the files go into a
// temporary directory that is removed with the test. All are made under ASSERT_TRUE before the
// first is read, so an encoder that fails stops the test instead of looking like a wrong reading.
bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    // waitForFinished is false when the program never started or ran over 60 seconds. The exit
    // code counts only after a normal exit, so a crash is ruled out before it is read.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(MediaInfo, DurationSizeAndCodecs) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", at("tone.wav")}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", at("clip.mp4")}));
    // Without -map ffmpeg would choose a single audio stream; naming all three inputs keeps both
    // sounds, which the check for repeated codecs needs.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=duration=1", "-f", "lavfi", "-i", "sine=frequency=220:duration=1", "-map", "0", "-map", "1",
                        "-map", "2", "-c:v", "mpeg4", "-c:a", "flac", at("two.mkv")}));

    const auto wav = loadMediaInfo(QFile::encodeName(at("tone.wav")));
    ASSERT_TRUE(wav);
    ASSERT_TRUE(wav->duration);
    // The length is compared with a tolerance, since containers and codecs may round it to whole
    // frames or packets.
    EXPECT_NEAR(*wav->duration, 2.0, 0.1);
    EXPECT_FALSE(wav->videoSize);
    EXPECT_EQ(wav->codecs, QStringList{"PCM"});

    const auto mp4 = loadMediaInfo(QFile::encodeName(at("clip.mp4")));
    ASSERT_TRUE(mp4);
    ASSERT_TRUE(mp4->videoSize);
    EXPECT_EQ(*mp4->videoSize, QSizeF(320, 240));
    // The order is that of the streams, video before audio, as the file was written.
    EXPECT_EQ(mp4->codecs, (QStringList{"mp4v", "AAC"})) << "a container's code when the table knows none";

    const auto mkv = loadMediaInfo(QFile::encodeName(at("two.mkv")));
    ASSERT_TRUE(mkv);
    EXPECT_EQ(*mkv->videoSize, QSizeF(160, 90));
    EXPECT_EQ(mkv->codecs, (QStringList{"mpeg4", "FLAC"})) << "no code in Matroska: libavcodec's name; two FLAC streams once";

    QFile text(at("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie\n");
    text.close();
    // A readable file that is no media and a path that does not exist give the same empty result.
    EXPECT_FALSE(loadMediaInfo(QFile::encodeName(at("notes.txt"))));
    EXPECT_FALSE(loadMediaInfo(QFile::encodeName(at("missing.mp4"))));
}
