// SPDX-License-Identifier: GPL-3.0-or-later
// The local model's warm-up when a window starts: nothing is tried without a
// model file (so one installed later still loads), and an installed file is
// loaded in the background. Nothing here fetches anything.
#include <QThreadPool>
#include <gtest/gtest.h>

#include "ai/localllm.h"
#include "shell/appdelegate.h"
#include "support.h"

using namespace brindlex;
namespace fs = std::filesystem;

TEST(LocalModelWarmUp, TriesOnlyAnInstalledFile) {
    ASSERT_FALSE(LocalLLM::modelPath()) << "the test's home holds no model";
    LocalLLM::shared().unload();  // as a fresh process has it
    AppDelegate delegate;
    AppDelegate::windowStarted(nullptr);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    shelltest::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(LocalLLM::shared().triedLoad()) << "no file: the model stays untried";

    // A damaged file where the model goes: tried in the background, in the
    // check child, and not loaded.
    const fs::path file = LocalLLM::modelsFolder() / LocalLLM::qwen3FileName;
    fs::create_directories(file.parent_path());
    shelltest::writeFile(file, "not a model");
    AppDelegate::windowStarted(nullptr);
    EXPECT_TRUE(shelltest::waitUntil([] { return LocalLLM::shared().triedLoad(); }, 20000));
    // Waits for the warm-up's turn on the model's worker to end.
    EXPECT_FALSE(LocalLLM::shared().ensureLoaded());
    EXPECT_FALSE(LocalLLM::shared().isLoaded());
    fs::remove(file);
    LocalLLM::shared().unload();
}
