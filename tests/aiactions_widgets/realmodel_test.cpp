// SPDX-License-Identifier: GPL-3.0-or-later
// The action pane on the real components, once: a forced-token model of the
// tests under the default model's name (the Ollama server a closed port, so
// only the built-in model answers), the real analysis through the window's
// analysis cache, and the real rename task. The model says one two-character
// piece until the name grammar's 24 characters are full; a scan whose long
// line holds exactly that gets a name made of it, and applying it renames
// the file on disk (and undo names it back). A generic-named file without the line keeps its name.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <QLabel>

#include "ai/cache/scenariocache.h"
#include "ai/localllm.h"
#include "ai/naming/analyzefile.h"
#include "ai/naming/namingservice.h"
#include "ai/naming/namingstore.h"
#include "ai/readiness.h"
#include "aiactions/widgets/actionbutton.h"
#include "aiactions/widgets/actionpane.h"
#include "brindlex/loc.h"
#include "browserstate/panestate.h"
#include "platform/defaults.h"
#include "support.h"
#include "testmodels.h"
#include "windowactions/appfileactions.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

class RealModelPane : public WindowTest {};

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST_F(RealModelPane, AScanIsNamedFromTheModelsGroundedAnswerAndApplyingItRenamesTheFile) {
    Loc::shared().installForRendering("zh-Hans");
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    // One piece of two different characters, for ever: the answer fills the
    // grammar's 24 characters with 12 of them.
    const std::string piece = "报告";
    testmodels::Recipe recipe;
    recipe.first = testmodels::singleToken(piece);
    const fs::path model = testmodels::cached("bao-gao-for-ever", recipe);
    fs::create_directories(LocalLLM::modelsFolder());
    const fs::path installed = LocalLLM::modelsFolder() / LocalLLM::defaultModelFileName;
    fs::copy_file(model, installed, fs::copy_options::overwrite_existing);
    platform::Defaults::standard().setText("ollamaEndpoint", "http://127.0.0.1:9");
    ASSERT_TRUE(waitUntil([] { return brainReadiness(false).kind == BrainReadiness::Kind::ready; }, 60000));

    std::string answer;
    for (int i = 0; i < 12; ++i) answer += piece;
    // No line is a title: each is too long or ends a sentence.
    const std::string common = "这是扫描仪导出的文字，内容没有标题。\n下面几行是扫描时顺带识别出来的说明文字。\n";
    fs::create_directories(dir / "d");
    put("d/scan.txt", common + "扫描页中间有一行很长的文字写着" + answer + "之后还跟着几句别的话\n最后一行也只是说明。\n");
    put("d/untitled.txt", common + "这一份没有那一行，只有几句普通的说明文字而已。\n");

    std::atomic<int> answered{0};
    ScenarioCache::Options o;
    o.compute = [&answered](const std::string& path, const std::string& m, bool allowDownload, std::stop_token stop) {
        const NamingService service;
        const AskModel ask = [&](const std::string& q, const std::string& c, const std::string& name,
                                 std::stop_token st) {
            std::optional<std::string> a = service.askModel(q, c, name, st);
            if (a) answered.fetch_add(1);
            return a;
        };
        return analyzeFile(path, m, allowDownload, stop, ask);
    };
    window->scenarioStore = std::make_shared<ScenarioCache>(o);
    PaneState* pane = show("d");

    AppFileActions actions(*window, std::make_shared<MemoryPasteboard>());
    ActionPaneState::Options po;
    po.composeName = [](const ScenarioMatch& match, const QString& ext) {
        return QString::fromStdString(
            NamingStore::loadTemplate().compose(match.base, match.datePrefix, ext.toStdString()));
    };
    po.applications = [](const QByteArray&) { return QList<AppEntry>{}; };
    po.debounceMs = 10;
    ActionPane view(*window, &actions, std::move(po));
    view.resize(300, 700);
    view.show();
    auto part = [&view]<class T = QWidget>(const char* name) -> T* {
        return view.content() ? view.content()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    };
    auto settled = [&] { return !view.model().thinking() && view.model().match().has_value(); };

    select(pane, {"d/scan.txt"});
    ASSERT_TRUE(waitUntil(settled, 120000));
    EXPECT_GT(answered.load(), 0) << "the built-in model was asked";
    EXPECT_EQ(view.model().match()->base, answer) << "the answer the text holds is the name's body";
    const QString name = *view.model().composedName(*view.model().singleItem());
    EXPECT_TRUE(name.contains(QString::fromStdString(answer))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".txt"))) << name.toStdString();
    auto* suggested = part.operator()<QLabel>("actionPane.document.suggested");
    ASSERT_NE(suggested, nullptr);
    EXPECT_TRUE(suggested->text().contains(name)) << suggested->text().toStdString();
    auto* apply = part.operator()<ActionButton>("actionPane.document.apply");
    ASSERT_NE(apply, nullptr);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(namesIn(dir / "d"), (std::set<std::string>{name.toStdString(), "untitled.txt"}));
    actions.undo(*window);
    ASSERT_TRUE(waitUntil([&] { return window->status().startsWith(QStringLiteral("已撤销")); }, 20000));
    EXPECT_EQ(namesIn(dir / "d"), (std::set<std::string>{"scan.txt", "untitled.txt"}));

    // The model says the same, but this text does not hold it: no offer.
    const int before = answered.load();
    select(pane, {"d/untitled.txt"});
    ASSERT_TRUE(waitUntil(settled, 120000));
    EXPECT_GT(answered.load(), before) << "the built-in model was asked again";
    EXPECT_TRUE(view.model().match()->base.empty());
    EXPECT_FALSE(view.model().composedName(*view.model().singleItem()));
    EXPECT_EQ(part("actionPane.document.suggested"), nullptr);
    EXPECT_EQ(part("actionPane.document.apply"), nullptr);
    EXPECT_EQ(namesIn(dir / "d"), (std::set<std::string>{"scan.txt", "untitled.txt"}));

    fs::remove(installed);
    platform::Defaults::standard().remove("ollamaEndpoint");
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
