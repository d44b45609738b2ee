// SPDX-License-Identifier: GPL-3.0-or-later
// The try-sample flow on the real components: a tiny model of the tests
// under the default model's name (so the brain is ready), the real
// analysis pipeline through the window's analysis cache and the shared
// built-in model, and the real rename task; apply renames exactly the
// ticked files and one undo puts all four names back.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <QCheckBox>
#include <QDir>
#include <QFile>

#include "ai/cache/scenariocache.h"
#include "ai/localllm.h"
#include "ai/naming/analyzefile.h"
#include "ai/naming/namingservice.h"
#include "ai/readiness.h"
#include "browserstate/panestate.h"
#include "brindlex/loc.h"
#include "fileops/filetaskcenter.h"
#include "onboarding/emptystate/widgets/emptystateview.h"
#include "onboarding/samples/sampledocuments.h"
#include "platform/defaults.h"
#include "platform/xdgpaths.h"
#include "recordingfileactions.h"
#include "support.h"
#include "testmodels.h"
#include "windowactions/windowfileactions.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

class RealSampleDemo : public WindowTest {};

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST_F(RealSampleDemo, TheSamplesAreNamedByTheRealPipelineAndOneUndoPutsThemBack) {
    Loc::shared().installForRendering("zh-Hans");
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    // The default model's file is the tests' tiny model; the server is a
    // closed loopback port.
    fs::create_directories(LocalLLM::modelsFolder());
    const fs::path installed = LocalLLM::modelsFolder() / LocalLLM::defaultModelFileName;
    fs::copy_file(testmodels::abThenEnd(), installed, fs::copy_options::overwrite_existing);
    platform::Defaults::standard().setText("ollamaEndpoint", "http://127.0.0.1:9");
    // The readiness tries the file's load in the check child first.
    ASSERT_TRUE(waitUntil([] { return brainReadiness(false).kind == BrainReadiness::Kind::ready; }, 60000));

    std::atomic<int> answered{0};
    ScenarioCache::Options o;
    o.compute = [&answered](const std::string& path, const std::string& model, bool allowDownload,
                            std::stop_token stop) {
        const NamingService service;
        const AskModel ask = [&](const std::string& q, const std::string& c, const std::string& m, std::stop_token st) {
            std::optional<std::string> a = service.askModel(q, c, m, st);
            if (a) answered.fetch_add(1);
            return a;
        };
        return analyzeFile(path, model, allowDownload, stop, ask);
    };
    window->scenarioStore = std::make_shared<ScenarioCache>(o);
    fs::create_directories(dir / "e");
    PaneState* pane = show("e");
    testing_support::RecordingFileActions recorder;
    EmptyStateView view(*window, *pane, &recorder);
    view.show();
    view.trySample();
    ASSERT_TRUE(waitUntil([&] { return !view.working(); }, 120000));
    const QList<DemoItem> items = view.items();
    ASSERT_FALSE(items.isEmpty()) << "the recogniser names the samples";
    EXPECT_GT(answered.load(), 0) << "the built-in model was asked";
    const QByteArray sample = items.first().url.left(items.first().url.lastIndexOf('/'));
    const fs::path folder = sample.toStdString();
    const std::set<std::string> before = namesIn(folder);
    QStringList order;
    for (const SampleDocument& d : sampleDocuments()) order << d.fileName;
    int last = -1;
    for (const DemoItem& item : items) {
        const int at = static_cast<int>(order.indexOf(item.oldName));
        EXPECT_GT(at, last) << "rows follow the documents' order";
        last = at;
        EXPECT_EQ(QFileInfo(item.newName).suffix(), QFileInfo(item.oldName).suffix()) << item.newName.toStdString();
    }
    // Untick the first row: the others are renamed, it keeps its name.
    view.setAccepted(0, false);
    view.applyAccepted();
    EXPECT_EQ(window->activePane()->current(), sample);
    ASSERT_TRUE(waitForTasks());
    std::set<std::string> expected = before;
    for (int i = 1; i < items.size(); ++i) {
        expected.erase(items[i].oldName.toStdString());
        expected.insert(items[i].newName.toStdString());
    }
    EXPECT_EQ(namesIn(folder), expected);

    WindowFileActions actions(*window, std::make_shared<MemoryPasteboard>());
    actions.undo();
    ASSERT_TRUE(waitUntil([&] { return window->status().startsWith(QStringLiteral("已撤销")); }, 20000));
    EXPECT_EQ(namesIn(folder), before) << "one undo puts every name back";

    fs::remove(installed);
    platform::Defaults::standard().remove("ollamaEndpoint");
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
