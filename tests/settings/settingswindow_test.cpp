// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window and its General page: the tabs (the collaboration
// tab follows its switch live), the fixed size on every tab, what a first
// run shows, the interface language (an unknown override reads as the
// system's, both keys stored and removed, every page built anew), the
// privacy switches with and without a statistics service, the sidebar's
// data, and a value of the wrong type.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "brindlex/loc.h"
#include "browser/store.h"
#include "common/telemetry.h"
#include "index/contentindex.h"
#include "platform/defaults.h"
#include "settings/contentindexsection.h"
#include "settings/generalpage.h"
#include "settings/settingstabs.h"
#include "settings/widgets/generalview.h"
#include "settings/widgets/settingswindow.h"

using namespace brindlex;

namespace {

// The pages under test use this same process-wide store, so a value left behind by one test would
// be seen by the next.
platform::Defaults& defaults() { return platform::Defaults::standard(); }

// Cleared before and after each test, and walked by the first-run test to show that nothing was
// written. A key that a new switch stores belongs here too, or its value leaks into the next test.
const char* const kKeys[] = {"showAICollaboration", "launchRestore", "menuBarAgentVisible", "folderSizeOnNetworkVolumes",
                             "preReadEnabled", "agentEnabled",
                             "telemetryEnabled", "optInEnabled", "optInEmail", "appLanguageOverride", "AppleLanguages"};

// Gives each test a store in a temporary folder, cleared settings and a language hook. Some tests
// open the shared window, others build a GeneralSettings view directly over the same store.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The keys go before the refresh, so the language is worked out again without an override that
    // an earlier test left.
    void SetUp() override {
        for (const char* k : kKeys) defaults().remove(k);
        Loc::shared().refresh();
        Loc::MainThreadHooks hooks;
        // This hook carries a change of language to the open window, which then builds its pages
        // anew. The two language tests depend on it.
        hooks.changed = [](std::uint64_t) { SettingsWindow::languageChanged(); };
        Loc::shared().setMainThreadHooks(std::move(hooks));
        QDir(root.path()).mkpath("store");
        QDir(root.path()).mkpath("d1");
        QDir(root.path()).mkpath("d2");
        // The store keeps its files under the temporary folder, where the sidebar test later reads
        // recents.json back.
        store = std::make_unique<Store>(std::filesystem::path(root.path().toStdString() + "/store"),
                                        QStringList{root.path() + "/d1", root.path() + "/d2"});
    }
    void TearDown() override {
        // The window goes first, while the store its pages refer to still exists: fixture members
        // are destroyed only after TearDown. With the hook cleared next, the final refresh no
        // longer calls into SettingsWindow.
        delete SettingsWindow::shared();
        Loc::shared().setMainThreadHooks({});
        for (const char* k : kKeys) defaults().remove(k);
        Loc::shared().refresh();
        // The privacy test's sink holds a reference to a local vector, so it must not stay
        // installed once that test has ended. It also puts back the state without a statistics
        // service.
        Telemetry::setSink({});
    }
    // Goes through showShared, so a second call while the window is open gives the same window,
    // not another one.
    SettingsWindow* open() { return SettingsWindow::showShared({store.get(), QString()}); }
    static QStringList titles(SettingsWindow* w) {
        QStringList out;
        for (int i = 0; i < w->tabs()->count(); ++i) out << w->tabs()->tabText(i);
        return out;
    }
    // Runs queued handlers, then delivers deferred deletions by hand, because processEvents alone
    // does not deliver them when called outside a running event loop. The last pass handles
    // whatever the deletions queued.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QTemporaryDir root;
    std::unique_ptr<Store> store;
    ContentIndexSection indexSection{ContentIndex::shared()};
};

// Compares the tab titles before, during and after the switch is on. The collaboration tab goes in
// fourth place, ahead of the integration tab, and leaves the order of the others as it was.
TEST_F(SettingsWindowTest, TheCollaborationTabFollowsItsSwitchLiveAtAFixedSize) {
    SettingsWindow* w = open();
    EXPECT_EQ(titles(w), QStringList({"通用", "使用习惯", "智能助手", "系统集成", "探索"}));
    auto* general = w->page(SettingsTab::general);
    general->findChild<QCheckBox*>("showAICollaboration")->click();
    EXPECT_EQ(defaults().boolean("showAICollaboration"), true);
    EXPECT_EQ(titles(w), QStringList({"通用", "使用习惯", "智能助手", "AI 协作", "系统集成", "探索"}));
    // Pointer equality shows that the tab was inserted without rebuilding its neighbours. A
    // rebuild would also leave the later use of general dangling.
    EXPECT_EQ(w->page(SettingsTab::general), general) << "a page that stays keeps its state";
    for (int i = 0; i < w->tabs()->count(); ++i) {
        w->tabs()->setCurrentIndex(i);
        // Lets the layout of the newly shown page take effect first; otherwise a page that resizes
        // the window could go unnoticed.
        QCoreApplication::processEvents();
        EXPECT_EQ(w->size(), QSize(660, 560));
    }
    // A QPointer turns null when its widget is destroyed, so the check below can tell a deleted
    // page from one merely taken out of the tabs.
    QPointer<QWidget> collaboration = w->page(SettingsTab::collaboration);
    defaults().setBool("showAICollaboration", false);  // written elsewhere: the switch follows
    settle();
    EXPECT_EQ(titles(w), QStringList({"通用", "使用习惯", "智能助手", "系统集成", "探索"}));
    EXPECT_TRUE(collaboration.isNull());
    EXPECT_FALSE(general->findChild<QCheckBox*>("showAICollaboration")->isChecked());
    EXPECT_EQ(SettingsWindow::showShared({store.get(), QString()}), w) << "Ctrl+, raises the open window";
}

// Opening the window must not store the defaults it shows, since a stored default could no longer
// be told from the user's own choice. The launchRestore key gets a string where a boolean belongs,
// yet its box is ticked.
TEST_F(SettingsWindowTest, AFirstRunShowsTheDefaultsAndWritesNothing) {
    defaults().set("launchRestore", platform::Defaults::Json("yes"));  // the wrong type reads as the default
    SettingsWindow* w = open();
    QWidget* g = w->page(SettingsTab::general);
    EXPECT_EQ(g->findChild<QComboBox*>("language")->currentText(), QString("跟随系统"));
    EXPECT_TRUE(g->findChild<QCheckBox*>("launchRestore")->isChecked());
    EXPECT_TRUE(g->findChild<QCheckBox*>("menuBarAgent")->isChecked());
    EXPECT_FALSE(g->findChild<QCheckBox*>("networkSizes")->isChecked());
    EXPECT_FALSE(g->findChild<QCheckBox*>("preRead")->isChecked());
    EXPECT_FALSE(g->findChild<QCheckBox*>("agentEnabled")->isChecked());
    EXPECT_FALSE(g->findChild<QCheckBox*>("telemetry")->isChecked());
    EXPECT_FALSE(g->findChild<QCheckBox*>("optIn")->isChecked());
    // isHidden asks about the field itself, while isVisible would also be false just because a
    // parent is not shown.
    EXPECT_TRUE(g->findChild<QLineEdit*>("optInEmail")->isHidden());
    EXPECT_FALSE(g->findChild<QCheckBox*>("showAICollaboration")->isChecked());
    EXPECT_EQ(defaults().value("launchRestore"), platform::Defaults::Json("yes")) << "not rewritten";
    for (const char* k : kKeys) {
        // The test wrote this key itself, so its presence proves nothing; its unchanged value is
        // checked above.
        if (std::string(k) != "launchRestore") {
            EXPECT_FALSE(defaults().contains(k)) << k;
        }
    }
}

// Goes from an unknown override to English and back to the system's language. Index 0 follows the
// system, 1 is Chinese and 2 is English.
TEST_F(SettingsWindowTest, TheLanguageIsStoredRemovedAndEveryPageBuiltAnew) {
    defaults().setText("appLanguageOverride", "fr");
    SettingsWindow* w = open();
    QPointer<QWidget> old = w->page(SettingsTab::general);
    auto* language = old->findChild<QComboBox*>("language");
    EXPECT_EQ(language->currentText(), QString("跟随系统")) << "an unknown override";
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the signal is emitted by hand.
    language->setCurrentIndex(2);
    emit language->activated(2);
    settle();
    EXPECT_EQ(defaults().text("appLanguageOverride"), std::string("en"));
    EXPECT_EQ(defaults().texts("AppleLanguages"), std::vector<std::string>{"en"});
    EXPECT_TRUE(old.isNull()) << "the page of the old language is gone";
    EXPECT_EQ(titles(w), QStringList({"General", "Habits", "AI Assistant", "Integration", "Explore"}));
    EXPECT_EQ(w->windowTitle(), QString("Settings"));
    // The earlier combo box was destroyed along with its page, so the pointer has to be fetched
    // again from the new page.
    language = w->page(SettingsTab::general)->findChild<QComboBox*>("language");
    EXPECT_EQ(language->currentText(), QString("English"));
    EXPECT_EQ(language->itemText(0), QString("Follow System"));
    EXPECT_EQ(language->itemText(1), QString("简体中文")) << "a language's own name is never translated";
    // The current index is still 2 here, so removing both keys shows that the handler goes by the
    // index the signal carries, not by the one the box shows.
    emit language->activated(0);
    settle();
    EXPECT_FALSE(defaults().contains("appLanguageOverride"));
    EXPECT_FALSE(defaults().contains("AppleLanguages"));
    EXPECT_EQ(titles(w), QStringList({"通用", "使用习惯", "智能助手", "系统集成", "探索"}));
}

// A page scrolls down but never sideways: a line that does not wrap (a
// switch's title) wider than the window would cut every text on the page.
TEST_F(SettingsWindowTest, EveryPageFitsTheWindowsWidthInBothLanguages) {
    SettingsWindow* w = open();
    // The empty entry comes first and leaves the language alone, so the Chinese pages are measured
    // before the override turns the window to English.
    for (std::optional<std::string> language : {std::optional<std::string>(), std::optional<std::string>("en")}) {
        if (language) {
            Loc::shared().setOverride(language);
            // The override makes the window replace its pages, so they are looked up afresh in the
            // loop below and not kept from the first round.
            settle();
        }
        for (int i = 0; i < w->tabs()->count(); ++i) {
            w->tabs()->setCurrentIndex(i);
            settle();
            // The scroll area may lie inside the tab's page or be the page itself. findChild looks
            // only at descendants, hence the second attempt.
            auto* area = qobject_cast<QScrollArea*>(w->tabs()->currentWidget()->findChild<QScrollArea*>());
            if (!area) area = qobject_cast<QScrollArea*>(w->tabs()->currentWidget());
            ASSERT_TRUE(area) << i;
            // The viewport is what remains beside a vertical scroll bar, so comparing with it is
            // stricter than comparing with the window's width.
            EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width())
                << language.value_or("zh") << " " << w->tabs()->tabText(i).toStdString();
        }
    }
}

// Builds the view twice, first without a sink and then with one. The inner block ends the first
// view before the sink is installed, so each view is built in a settled state.
TEST_F(SettingsWindowTest, PrivacySwitchesNeedAServiceAndTheAddressIsSentTrimmed) {
    {
        GeneralPage page(*store);
        GeneralSettings view(page, indexSection, QString());
        EXPECT_FALSE(view.findChild<QCheckBox*>("telemetry")->isEnabled());
        EXPECT_FALSE(view.findChild<QCheckBox*>("optIn")->isEnabled());
        ASSERT_TRUE(view.findChild<QLabel*>("noStatistics"));
    }
    std::vector<std::pair<std::string, std::string>> sent;
    Telemetry::setSink([&](const std::string& path, const std::string& body) { sent.emplace_back(path, body); });
    GeneralPage page(*store);
    GeneralSettings view(page, indexSection, QString());
    // The checks of isVisible below need the whole view shown, as a child of a hidden parent never
    // counts as visible.
    view.show();
    EXPECT_FALSE(view.findChild<QLabel*>("noStatistics"));
    auto* telemetry = view.findChild<QCheckBox*>("telemetry");
    ASSERT_TRUE(telemetry->isEnabled());
    telemetry->click();
    EXPECT_EQ(defaults().boolean("telemetryEnabled"), true);
    // Statistics stay off from here on, which lets the later check show that sending the address
    // does not depend on them.
    telemetry->click();
    EXPECT_EQ(defaults().boolean("telemetryEnabled"), false);
    view.findChild<QCheckBox*>("optIn")->click();
    auto* email = view.findChild<QLineEdit*>("optInEmail");
    ASSERT_TRUE(email->isVisible());
    struct Case {
        const char* typed;
        bool sent;
    };
    // The first address lacks a dot and the second an at sign, so neither is sent. The third
    // passes once its outer spaces are trimmed, though it is stored with them.
    for (const Case& c : {Case{"a@b", false}, Case{"a.b", false}, Case{"  me@example.org  ", true}}) {
        sent.clear();
        // With the old text selected, typing replaces it; otherwise the second case would be
        // appended to the first.
        email->selectAll();
        QTest::keyClicks(email, c.typed);
        QTest::keyClick(email, Qt::Key_Return);
        EXPECT_EQ(defaults().text("optInEmail"), std::string(c.typed)) << "stored as typed";
        // This has to stop the test on a mismatch, because sent[0] is read just below.
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.typed;
        if (c.sent) {
            EXPECT_EQ(sent[0].first, "/api/optin");
            EXPECT_EQ(nlohmann::json::parse(sent[0].second)["email"], "me@example.org") << "sent with statistics off";
        }
    }
    view.findChild<QCheckBox*>("optIn")->click();
    EXPECT_FALSE(email->isVisible());
    EXPECT_EQ(defaults().text("optInEmail"), std::string("  me@example.org  ")) << "the address stays";
}

// Clearing keeps the default favourites in the order the user gave them. With defaults A, B, C the
// list starts as C, mine, B, A and ends as C, B, A, so restoring the built-in order would fail.
TEST_F(SettingsWindowTest, SidebarDataClearsRecentsAndOwnFavouritesOnly) {
    const QString mine = root.path() + "/mine";
    QDir().mkpath(mine);
    QStringList defaultsReversed;
    for (const QString& d : Store::defaultFavorites()) defaultsReversed.prepend(d);
    ASSERT_FALSE(defaultsReversed.isEmpty());
    QStringList favorites = defaultsReversed;
    favorites.insert(1, mine);
    store->setFavorites(favorites);
    store->recordVisit(QFile::encodeName(mine));
    store->recordVisit(QFile::encodeName(root.path() + "/d1"));
    GeneralPage page(*store);
    GeneralSettings view(page, indexSection, QString());
    auto* data = view.findChild<QLabel*>("sidebarData");
    EXPECT_EQ(data->text(), QString("最近 2 项 · 自己添加的收藏 1 项"));
    int asked = 0;
    // Replaces the confirmation dialog, which would otherwise wait for a user. The count makes the
    // first click a refusal and the second a consent.
    GeneralSettings::confirm() = [&](QWidget*, const QString& title, const QString&, const QString& action) {
        ++asked;
        EXPECT_EQ(title, QString("清除自己添加的收藏？"));
        EXPECT_EQ(action, QString("清除收藏"));
        return asked > 1;  // Cancel first, then go ahead
    };
    auto* clearFavorites = view.findChild<QPushButton*>("clearFavorites");
    clearFavorites->click();
    EXPECT_EQ(store->favorites(), favorites) << "cancelled";
    clearFavorites->click();
    EXPECT_EQ(store->favorites(), defaultsReversed) << "the defaults in the user's order";
    // With no favourite of the user's own left, there is nothing more to clear.
    EXPECT_FALSE(clearFavorites->isEnabled());
    view.findChild<QPushButton*>("clearRecents")->click();
    EXPECT_EQ(data->text(), QString("最近 0 项 · 自己添加的收藏 0 项"));
    // The file is read only after the store has been drained, so that a write still pending cannot
    // make the check see the old list.
    store->drain();
    QFile recents(root.path() + "/store/recents.json");
    ASSERT_TRUE(recents.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::json::parse(recents.readAll().toStdString()), nlohmann::json::array());
    EXPECT_TRUE(QDir(mine).exists()) << "no folder is touched";
}

// Checks both directions for two switches: a click writes the key, and a write to the key unticks
// the box once events have run.
TEST_F(SettingsWindowTest, ThePreReadAndNetworkSwitchesWriteTheirKeysAndFollowThem) {
    GeneralPage page(*store);
    GeneralSettings view(page, indexSection, QString());
    struct Case {
        const char* box;
        const char* key;
    } cases[] = {{"preRead", "preReadEnabled"}, {"networkSizes", "folderSizeOnNetworkVolumes"}};
    for (const Case& c : cases) {
        auto* box = view.findChild<QCheckBox*>(c.box);
        box->click();
        EXPECT_EQ(defaults().boolean(c.key), true) << c.key;
        defaults().setBool(c.key, false);  // written elsewhere: the switch follows
        QCoreApplication::processEvents();
        EXPECT_FALSE(box->isChecked()) << c.key;
    }
}

// The reason is the view's third argument. Passing one disables the switch and adds a label that
// explains it.
TEST_F(SettingsWindowTest, WithoutATrayTheTraySwitchSaysWhy) {
    GeneralPage page(*store);
    GeneralSettings view(page, indexSection, QStringLiteral("桌面没有系统托盘，菜单栏图标无法显示。"));
    EXPECT_FALSE(view.findChild<QCheckBox*>("menuBarAgent")->isEnabled());
    ASSERT_TRUE(view.findChild<QLabel*>("trayReason"));
}

}  // namespace
