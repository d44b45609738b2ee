// SPDX-License-Identifier: GPL-3.0-or-later
// The status card's phases and texts.
#include <gtest/gtest.h>

#include <QLocale>

#include "ai/download/brainviewstate.h"
#include "ai/progresstext.h"
#include "brindlex/loc.h"

using namespace brindlex;
using Phase = BrainViewState::Phase;
using K = BrainFailureKind::Kind;

TEST(BrainViewState, Phases) {
    Loc::shared().installForRendering("zh-Hans");
    ModelDownload m;
    using R = BrainReadiness::Kind;
    EXPECT_EQ(BrainViewState::from({R::ready, std::nullopt, {}}, m, true).modelLine, "Qwen2.5-3B · 约 2.1 GB · 本机运行");
    EXPECT_EQ(BrainViewState::from({R::ready, std::nullopt, {}}, m, false).modelLine, std::nullopt);  // Ollama, no file
    EXPECT_EQ(BrainViewState::from({R::notReady, std::nullopt, {}}, m, false).phase, Phase::needsSetup);
    EXPECT_EQ(BrainViewState::from({R::preparing, std::nullopt, {}}, m, false).phase, Phase::verifying);
    EXPECT_EQ(BrainViewState::from({R::preparing, 0.0, {}}, m, false).phase, Phase::queued);  // no byte, no mirror yet
    EXPECT_EQ(BrainViewState::from({R::preparing, 0.01, {}}, m, false).phase, Phase::downloading);
    EXPECT_EQ(BrainViewState::from({R::failed, std::nullopt, "x"}, m, false).phase, Phase::failed);
}

TEST(BrainViewState, Texts) {
    Loc::shared().installForRendering("zh-Hans");
    // The comma in "1,234" comes from the default locale, which is process-wide. It is pinned here
    // and put back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BrainViewState v;
    v.phase = Phase::failed;
    v.failure.kind = K::network;
    v.downloadedMB = 1234;
    v.totalMB = 2104;
    // 1234 / 2104 is 58.65 %, shown as 58: the percentage is cut, not rounded.
    EXPECT_EQ(v.headline(), "网络断开了，下载停在 58%");
    EXPECT_EQ(v.detail(), "已下载的 1,234 MB 都保留着。网络恢复后点「重试」，从断点继续。");
    v.downloadedMB = 0;
    v.totalMB = 0;
    // With a total of 0 there is no percentage to compute, so both texts switch to wordings
    // without numbers.
    EXPECT_EQ(v.headline(), "网络断开了，下载已暂停");
    EXPECT_EQ(v.detail(), "网络恢复后点「重试」继续下载。");
    // Sizes are bytes in decimal units: 2'600'000'000 reads as 2.6 GB, 1'230'000'000 as 1.2 GB.
    v.failure = {K::disk, 2'600'000'000, 1'230'000'000, {}};
    EXPECT_EQ(v.headline(), "磁盘空间不足：需要至少 2.6 GB 可用空间");
    EXPECT_EQ(v.detail(), "现在只剩 1.2 GB 可用。腾出空间后点「重试」，不用重新选择。");
    v.failure = {K::storage, 0, 0, "磁盘已满"};
    EXPECT_EQ(v.detail(), "磁盘已满\n检查磁盘空间和写入权限后点「重试」。");

    BrainViewState d;
    d.phase = Phase::downloading;
    d.fraction = 0.375;
    d.downloadedMB = 789;
    d.totalMB = 2104;
    d.etaSeconds = 61;
    d.source = "Hugging Face";
    EXPECT_EQ(d.headline(), "正在下载本地大脑 37%");
    EXPECT_EQ(d.detail(), "789 MB / 2,104 MB · 约 2 分钟");
    EXPECT_EQ(d.sourceText(), "来源 Hugging Face");
    d.totalMB = 0;
    d.etaSeconds.reset();
    EXPECT_EQ(d.progressText(), "已下 789 MB");
    EXPECT_EQ(d.licenceCaption(), std::nullopt);

    BrainViewState setup;
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(setup.licenceCaption());
    EXPECT_NE(setup.licenceCaption()->indexOf("<a href=\"https://"), -1);
    EXPECT_EQ(setup.sourceText(), std::nullopt);

    // Zero still reads as 5 seconds. The unit changes on the input, so 59 reads as 60 seconds but
    // 60 as one minute.
    EXPECT_EQ(etaText(0), "约 5 秒");
    EXPECT_EQ(etaText(59), "约 60 秒");
    EXPECT_EQ(etaText(60), "约 1 分钟");  // above 59 s: minutes, rounded up
    EXPECT_EQ(etaText(61), "约 2 分钟");
    QLocale::setDefault(QLocale::system());
}
