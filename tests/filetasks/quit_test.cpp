// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting while file tasks run ends the program at once and cleanly (see
// quitprobe.cpp), and leaves no partial copy behind.
#include <gtest/gtest.h>

#include <filesystem>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace fs = std::filesystem;

namespace {

TEST(Quit, WithTasksRunningEndsAtOnceAndCleanly) {
    QTemporaryDir tmp;
    QProcess probe;
    QElapsedTimer t;
    t.start();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRINDLEX_HOME"), tmp.path() + QStringLiteral("/base"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(QUIT_PROBE), {tmp.path()});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_LT(t.elapsed(), 10000);
    // The cancelled copy removed its own temporary.
    for (const auto& e : fs::directory_iterator(fs::path(tmp.path().toStdString()) / "dst"))
        EXPECT_EQ(e.path().filename().string().rfind(".bx-", 0), std::string::npos) << e.path();
}

}  // namespace
