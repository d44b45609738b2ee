// SPDX-License-Identifier: GPL-3.0-or-later
// The local brain's readiness from its backends and the download, its
// status line, and the wording of the time left and of a running organise.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "ai/modelfiles.h"
#include "ai/progresstext.h"
#include "ai/readiness.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

using K = BrainReadiness::Kind;

// Without a fraction the state is still "preparing", but no percentage is known, as during
// verification.
BrainReadiness preparing(std::optional<double> fraction) { return {K::preparing, fraction, {}}; }
const BrainReadiness failedDownload{K::failed, std::nullopt, QStringLiteral("磁盘已满")};

}  // namespace

TEST(BrainReadiness, AnyBackendMakesItReadyElseTheDownloadSays) {
    ASSERT_FALSE(LocalModelFiles::modelPath()) << "the test's home holds no model";
    struct Case {
        const char* what;
        bool ollamaUp;
        BrainReadiness download;
        BrainReadiness expected;
    };
    // Two rows are not plain copies of the download's state. A reachable Ollama hides a failed
    // download, and a download that claims to be ready while no file is there gives the default
    // value, which reads as not ready.
    const Case withoutFile[] = {
        {"Ollama up, the download failed", true, failedDownload, {K::ready, std::nullopt, {}}},
        {"nothing", false, {}, {}},
        {"downloading", false, preparing(0.375), preparing(0.375)},
        {"verifying", false, preparing(std::nullopt), preparing(std::nullopt)},
        {"failed", false, failedDownload, failedDownload},
        {"a download done without a file", false, {K::ready, std::nullopt, {}}, {}},
    };
    for (const Case& c : withoutFile) EXPECT_EQ(brainReadiness(c.ollamaUp, c.download), c.expected) << c.what;

}

// A model file makes the brain ready only when it loads: the check child
// runs in the background (preparing meanwhile), and a file that does not
// load is a failure with a reason, never "ready".
TEST(BrainReadiness, AModelFileIsReadyOnlyWhenItLoads) {
    ASSERT_FALSE(LocalModelFiles::modelPath()) << "the test's home holds no model";
    int told = 0;
    // Set before the first question about the file, so that the verdict cannot arrive unheard.
    setBrainReadinessListener([&] { ++told; });
    const fs::path file = LocalModelFiles::modelsFolder() / LocalModelFiles::qwen3FileName;
    fs::create_directories(file.parent_path());
    // The file exists under the expected name but holds no model, so the check has to end in a
    // failure.
    std::ofstream(file) << "weights";
    EXPECT_EQ(brainReadiness(false, failedDownload), preparing(std::nullopt)) << "while the check runs";
    EXPECT_EQ(brainReadiness(false, preparing(0.5)), preparing(0.5)) << "a running download shows itself";
    QElapsedTimer waited;
    waited.start();
    // Qt events are processed while waiting, so that a verdict delivered through this thread's
    // event loop can get in. After 30 seconds the loop gives up, and the count below fails instead
    // of the test hanging.
    while (told == 0 && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    EXPECT_EQ(told, 1) << "the listener hears of the verdict once";
    // The same arguments gave "preparing" above, so the change to "failed" comes from the finished
    // check.
    const BrainReadiness after = brainReadiness(false, failedDownload);
    EXPECT_EQ(after.kind, K::failed);
    EXPECT_FALSE(after.message.isEmpty());
    EXPECT_EQ(readinessText(after), QStringLiteral("本地大脑准备失败"));
    EXPECT_EQ(brainReadiness(true).kind, K::ready) << "Ollama answers whatever the file";
    // The listener holds a reference to the local `told` and must be gone before this function
    // returns.
    setBrainReadinessListener({});
    // Other tests here require a home without a model, so the file must not stay behind.
    fs::remove(file);
}

TEST(BrainReadiness, StatusLine) {
    struct Case {
        BrainReadiness readiness;
        const char* text;
    };
    // Percentages are cut, not rounded: 0.375 gives 37, and 0.999 gives 99 so that 100 does not
    // show early. Values outside 0 to 1 are clamped. NaN compares false with everything and would
    // slip through a plain clamp, so it is shown like an unknown fraction.
    const Case cases[] = {
        {{K::ready, std::nullopt, {}}, "本地大脑已就绪"},
        {{}, "本地大脑未就绪"},
        {preparing(std::nullopt), "本地大脑准备中…"},
        {preparing(0.375), "本地大脑准备中 37%…"},
        {preparing(0.999), "本地大脑准备中 99%…"},
        // A fraction the download should never report shows as the nearest end.
        {preparing(1.7), "本地大脑准备中 100%…"},
        {preparing(-0.2), "本地大脑准备中 0%…"},
        {preparing(std::nan("")), "本地大脑准备中…"},
        {failedDownload, "本地大脑准备失败"},
    };
    for (const Case& c : cases) EXPECT_EQ(readinessText(c.readiness), QString::fromUtf8(c.text)) << c.text;
}

TEST(ProgressText, TimeLeftAndTheOrganiseLine) {
    struct Case {
        long long seconds;
        const char* text;
    };
    // Times are rounded up. Below a minute they go to the next 5 seconds and to at least 5, so 11
    // gives 15 and 59 gives "60 seconds"; from 60 on they go to the next whole minute, so 61 gives
    // 2.
    for (const Case& c : {Case{0, "约 5 秒"}, Case{1, "约 5 秒"}, Case{11, "约 15 秒"}, Case{59, "约 60 秒"},
                          Case{60, "约 1 分钟"}, Case{61, "约 2 分钟"}, Case{3600, "约 60 分钟"}})
        EXPECT_EQ(etaText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;

    // The 40 seconds are worded as in the table above. Without an estimate that part goes together
    // with its separator, leaving no gap.
    EXPECT_EQ(organizeProgressText(6, 20, 40),
              QStringLiteral("正在整理 6 / 20 · 约 40 秒 · 结果边读边出，随时可以取消，已读到的建议会保留"));
    EXPECT_EQ(organizeProgressText(0, 3, std::nullopt),
              QStringLiteral("正在整理 0 / 3 · 结果边读边出，随时可以取消，已读到的建议会保留"));
}
