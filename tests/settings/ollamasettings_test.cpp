// SPDX-License-Identifier: GPL-3.0-or-later
// The "智能助手" page's advanced group over an OllamaSection on a private
// defaults file: the model picker's entries, the check's result and what it
// shows, and one check against the fake server on loopback.
#include <gtest/gtest.h>

#include <deque>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "brindlex/loc.h"
#include "loopserver.h"
#include "platform/defaults.h"
#include "settings/assistantpage.h"
#include "settings/ollamasection.h"
#include "settings/widgets/assistantview.h"
#include "ai/download/brainviewstate.h"
#include "waiting.h"

using namespace brindlex;
using testsupport::waitUntil;

namespace {

// Most checks here go through a section whose server is replaced by fake(): it returns the
// prepared answer and records the addresses asked and the results reported. That lets a test set
// an answer, start a check through the button or refresh(), let events run, and then read the
// widgets. Two tests use the section's default client instead and wait for its result, one with an
// empty address and one with a server on loopback. The defaults live in a temporary folder, so
// each test starts with nothing stored.
struct OllamaSettingsTest : ::testing::Test {
    void SetUp() override { Loc::shared().installForRendering("zh-Hans"); }
    QTemporaryDir tmp;
    platform::Defaults defaults{tmp.path().toStdString() + "/defaults.json"};
    OllamaSection::Answer answer;
    std::vector<std::string> asked;
    std::vector<bool> recorded;

    OllamaSection::Options fake() {
        OllamaSection::Options o;
        o.check = [this](const std::string& endpoint) {
            asked.push_back(endpoint);
            // The answer is read when the check runs, so a test can change it between checks on
            // the same section.
            return answer;
        };
        o.record = [this](bool up) { recorded.push_back(up); };
        // Runs the job at once on the calling thread, so asked and recorded need no lock and are
        // filled by the time the check call returns.
        o.runInBackground = [](std::function<void()> job) { job(); };
        return o;
    }
    // Runs the event loop briefly, so that anything a check has queued for the widgets is
    // delivered before they are read.
    static void settle() { QTest::qWait(20); }
};

// The views are never shown, so isVisible would always be false; isVisibleTo tells whether the
// widget would appear if the view were. A widget that is not found counts as not visible.
bool visible(const QWidget& view, const char* name) {
    auto* w = view.findChild<QWidget*>(name);
    return w && w->isVisibleTo(&view);
}

QStringList entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out.append(box->itemText(i));
    return out;
}

}  // namespace

TEST(OllamaSection, ThePickerAlwaysOffersTheStoredChoice) {
    // The server's order is kept and the stored choice goes last, but only when it is not listed
    // already: "a" in the next case is not repeated.
    EXPECT_EQ(OllamaSection::pickerOptions({"a", "b"}, "qwen2.5:7b"), (QStringList{"a", "b", "qwen2.5:7b"}));
    EXPECT_EQ(OllamaSection::pickerOptions({"a", "b"}, "a"), (QStringList{"a", "b"}));
    EXPECT_EQ(OllamaSection::pickerOptions({}, "qwen2.5:7b"), (QStringList{"qwen2.5:7b"}));
}

TEST_F(OllamaSettingsTest, TheCheckShowsItsResultAndTheModelsWhileTheServerAnswers) {
    AssistantPage page({[] { return BrainReadiness{}; }, {}, {}, "x"});
    OllamaSection section(defaults, fake());
    AISettings view(page, [] { return BrainViewState::current(false); }, nullptr, &section);
    // The group is opened first, so that the two widgets are hidden below for want of a result and
    // not because the group is closed.
    view.findChild<QToolButton*>("advanced")->click();
    // Before the first check ends: neither result nor picker.
    EXPECT_FALSE(visible(view, "ollamaResult"));
    EXPECT_FALSE(visible(view, "ollamaModel"));
    EXPECT_EQ(view.findChild<QLineEdit*>("ollamaEndpoint")->text(), QStringLiteral("http://127.0.0.1:11434"));

    answer = {true, {"a", "b"}};
    view.findChild<QPushButton*>("ollamaCheck")->click();
    settle();
    // Exactly one entry also shows that building the view and opening the group asked nothing.
    EXPECT_EQ(asked, (std::vector<std::string>{"http://127.0.0.1:11434"}));
    EXPECT_EQ(recorded, (std::vector<bool>{true}));  // the naming backends go by it
    ASSERT_TRUE(visible(view, "ollamaResult"));
    EXPECT_TRUE(view.findChild<QLabel*>("ollamaResult")->text().contains(QStringLiteral("已连接")));
    auto* model = view.findChild<QComboBox*>("ollamaModel");
    ASSERT_TRUE(visible(view, "ollamaModel"));
    // Nothing has been picked yet, so the default model is the stored choice; the server does not
    // list it, so it is added at the end.
    EXPECT_EQ(entries(model), (QStringList{"a", "b", "qwen2.5:7b"}));
    EXPECT_EQ(model->currentText(), QStringLiteral("qwen2.5:7b"));
    model->setCurrentIndex(0);
    emit model->activated(0);
    EXPECT_EQ(defaults.text("preferredModel"), std::optional<std::string>("a"));
    // Once "a" is stored, the former choice has no reason to stay: the server does not list it,
    // and "a" is already there.
    EXPECT_EQ(entries(model), (QStringList{"a", "b"}));

    // A server with no models offers only the stored choice.
    answer = {true, {}};
    section.refresh();
    settle();
    EXPECT_EQ(entries(model), (QStringList{"a"}));
    // A server that went away: not detected, no picker.
    answer = {false, {}};
    section.refresh();
    settle();
    EXPECT_TRUE(view.findChild<QLabel*>("ollamaResult")->text().contains(QStringLiteral("未检测到")));
    EXPECT_FALSE(visible(view, "ollamaModel"));
}

TEST_F(OllamaSettingsTest, AnEmptyAddressIsNotDetectedAndHidesThePicker) {
    AssistantPage page({[] { return BrainReadiness{}; }, {}, {}, "x"});
    OllamaSection section(defaults);  // the real client: an empty address sends nothing
    AISettings view(page, [] { return BrainViewState::current(false); }, nullptr, &section);
    view.findChild<QToolButton*>("advanced")->click();
    auto* field = view.findChild<QLineEdit*>("ollamaEndpoint");
    field->clear();
    // QLineEdit sends textEdited only for a user's typing, not for clear(), so it is emitted by
    // hand to have the address stored.
    emit field->textEdited(QString());
    EXPECT_EQ(defaults.text("ollamaEndpoint"), std::optional<std::string>(""));
    view.findChild<QPushButton*>("ollamaCheck")->click();
    // The optional stays empty until a check ends, so the wait is for a value of either kind;
    // false is the result expected here.
    ASSERT_TRUE(waitUntil([&] { return section.ollamaUp().has_value(); }, 5000));
    EXPECT_FALSE(*section.ollamaUp());
    EXPECT_TRUE(view.findChild<QLabel*>("ollamaResult")->text().contains(QStringLiteral("未检测到")));
    EXPECT_FALSE(visible(view, "ollamaModel"));
}

TEST_F(OllamaSettingsTest, AFakeServerOnLoopbackListsItsModels) {
    // The models are given as b before a, so the final check also shows that the picker does not
    // sort them.
    LoopServer server(BRINDLEX_FAKEOLLAMA, tmp.path().toStdString() + "/ollama.jsonl",
                      {"--models", R"([{"name": "b"}, {"name": "a"}])"});
    OllamaSection section(defaults);
    // Set before the refresh, which would otherwise ask the default address instead of this
    // server.
    section.setEndpoint(QString::fromStdString(server.base()));
    section.refresh();
    ASSERT_TRUE(waitUntil([&] { return section.ollamaUp().has_value(); }, 5000));
    EXPECT_TRUE(*section.ollamaUp());
    EXPECT_EQ(section.pickerOptions(), (QStringList{"b", "a", "qwen2.5:7b"}));
}
