// SPDX-License-Identifier: GPL-3.0-or-later
// The "后台盯梢" section over a watch agent of its own (its defaults in a
// temporary file, the XDG folders from a user-dirs.dirs naming 下载 and a
// desktop that does not exist): what a first run shows, the two switches,
// adding and removing folders, a refused folder's caption, and a change
// made elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "aiactions/watchagent.h"
#include "common/apphooks.h"
#include "settings/watchersection.h"
#include "settings/widgets/watcherview.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

// Owns a chain in which the view refers to the section, the section to the agent, and the agent to
// the defaults. SetUp builds it from the bottom up and TearDown takes it apart from the top.
class WatcherSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = fs::path(tmp.path().toStdString());
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "下载");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the agent exists to look for its folders.
        std::ofstream(dir / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << (dir / "下载").native() << "\"\nXDG_DESKTOP_DIR=\"" << (dir / "桌面").native()
            << "\"\n";
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        // Must come before the agent is built, so that its default folders come from the test's
        // file and not from the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").native()));
        defaults = std::make_unique<platform::Defaults>(dir / "defaults.json");
        WatchAgent::Options o;
        o.defaults = defaults.get();
        o.settleTimer = false;
        // Background work is dropped without being run, so switching the watcher on below starts
        // no such work on the folders.
        o.runInBackground = [](std::function<void()>) {};
        agent = std::make_unique<WatchAgent>(std::move(o));
        section = std::make_unique<WatcherSection>(*agent, defaults.get());
        view = std::make_unique<WatcherSettings>(*section, QString());
        // Takes the place of the folder dialog. It returns whatever chosen holds at the time of
        // the click, and an empty optional counts as cancelling.
        WatcherSettings::folderChooser() = [this](QWidget*) { return chosen; };
    }
    void TearDown() override {
        view.reset();
        section.reset();
        agent.reset();
        // The hook outlives the fixture, and the switches test sets it to a lambda that refers to
        // a local vector.
        AppHooks::shared().menuBarVisibilityUpdater = nullptr;
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    // Returns the raw bytes of the path, which lets a test choose a folder whose name is not valid
    // UTF-8.
    QByteArray at(const std::string& rel) const { return QByteArray::fromStdString((dir / rel).native()); }
    // The rows' names and tooltips, in order (rows go later, so settle first).
    QStringList rows() {
        // A removed row is deleted later, and until then findChildren would still return it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (QPushButton* remove : view->findChildren<QPushButton*>("watchRemove")) {
            // A row is found through its remove button: the labels beside it, under the same
            // parent, give entries such as the name, a bar and the full path. Empty labels are
            // skipped.
            for (QLabel* l : remove->parentWidget()->findChildren<QLabel*>())
                if (!l->text().isEmpty()) out << l->text() + "|" + l->toolTip();
        }
        return out;
    }
    QCheckBox* box(const char* name) { return view->findChild<QCheckBox*>(name); }

    QTemporaryDir tmp;
    fs::path dir;
    QByteArray savedConfig;
    std::unique_ptr<platform::Defaults> defaults;
    std::unique_ptr<WatchAgent> agent;
    std::unique_ptr<WatcherSection> section;
    std::unique_ptr<WatcherSettings> view;
    std::optional<QByteArray> chosen;
};

}  // namespace

// The desktop folder is configured but not on disk, so the list shows one row, and merely showing
// it stores nothing.
TEST_F(WatcherSettingsTest, AFirstRunShowsTheEntryOnTheWatcherOffAndTheDownloadsThatExist) {
    EXPECT_TRUE(box("menuBarAgent")->isChecked());
    EXPECT_FALSE(box("agentEnabled")->isChecked());
    EXPECT_EQ(rows(), QStringList{"下载|" + QString::fromStdString((dir / "下载").native())});
    EXPECT_FALSE(defaults->contains("watchedFolderPaths"));
    EXPECT_FALSE(defaults->contains("agentEnabled"));
    // Adding stores the two default folders first, the missing one too.
    fs::create_directories(dir / "票据");
    chosen = at("票据");
    view->findChild<QPushButton*>("watchAdd")->click();
    EXPECT_EQ(defaults->texts("watchedFolderPaths"),
              (std::vector<std::string>{(dir / "下载").native(), (dir / "桌面").native(), (dir / "票据").native()}));
    // Three paths are stored but two rows appear, because the missing desktop folder is kept in
    // the list without being shown.
    EXPECT_EQ(rows().size(), 2);
    // A cancelled chooser and a folder already listed change nothing.
    chosen.reset();
    view->findChild<QPushButton*>("watchAdd")->click();
    chosen = at("票据");
    view->findChild<QPushButton*>("watchAdd")->click();
    EXPECT_EQ(defaults->texts("watchedFolderPaths")->size(), 3u);
    EXPECT_TRUE(view->findChild<QLabel*>("watchRefusal")->isHidden());
}

// The two switches are independent: hiding the tray entry calls the updater with false and leaves
// the agent running, while the watcher switch starts and stops the agent without calling the
// updater.
TEST_F(WatcherSettingsTest, TheSwitchesWriteTheirKeysAndOnlyTheWatcherSwitchStartsOrStops) {
    std::vector<bool> tray;
    AppHooks::shared().menuBarVisibilityUpdater = [&](bool on) { tray.push_back(on); };
    box("agentEnabled")->click();
    EXPECT_EQ(defaults->boolean("agentEnabled"), true);
    EXPECT_TRUE(agent->running());
    box("menuBarAgent")->click();
    EXPECT_EQ(defaults->boolean("menuBarAgentVisible"), false);
    EXPECT_EQ(tray, std::vector<bool>{false});
    EXPECT_TRUE(agent->running()) << "hiding the entry leaves the watcher running";
    box("menuBarAgent")->click();
    EXPECT_EQ(tray, (std::vector<bool>{false, true}));
    box("agentEnabled")->click();
    EXPECT_EQ(defaults->boolean("agentEnabled"), false);
    EXPECT_FALSE(agent->running());
    EXPECT_EQ(rows().size(), 1) << "the list stays";
    // Switched on from the tray's popover: the switch follows.
    agent->setEnabled(true);
    // The box follows the agent's change only after events have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(box("agentEnabled")->isChecked());
    agent->stop();
}

// Removing the one row shown stores what is left of the two defaults, namely the missing desktop
// folder. So the visible list is empty although the stored one is not.
TEST_F(WatcherSettingsTest, RemovingTheLastFolderLeavesAnEmptyListAndStartsNothingWhileOff) {
    view->findChild<QPushButton*>("watchRemove")->click();
    EXPECT_EQ(defaults->texts("watchedFolderPaths"), std::vector<std::string>{(dir / "桌面").native()});
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(agent->running());
    // A folder that is not UTF-8 is refused with its reason, which the
    // next successful add clears.
    fs::create_directories(dir / "\xff\xfe");
    // The bytes FF and FE occur nowhere in valid UTF-8, so this name cannot be stored as text.
    chosen = at("\xff\xfe");
    view->findChild<QPushButton*>("watchAdd")->click();
    auto* refusal = view->findChild<QLabel*>("watchRefusal");
    EXPECT_FALSE(refusal->isHidden());
    EXPECT_TRUE(refusal->text().startsWith("路径不是有效的 UTF-8，不能盯梢：")) << refusal->text().toStdString();
    EXPECT_EQ(defaults->texts("watchedFolderPaths")->size(), 1u);
    chosen = at("下载");
    // This folder was removed above, so it counts as new. The add succeeds, hides the refusal and
    // brings back one row.
    view->findChild<QPushButton*>("watchAdd")->click();
    EXPECT_TRUE(refusal->isHidden());
    EXPECT_EQ(rows().size(), 1);
}

// Builds its own objects, since the fixture's view is made without a reason. They are declared in
// order of dependence, so the view is destroyed first. The watcher switch stays usable without a
// tray.
TEST(WatcherSettingsTray, WithoutATrayTheEntrySwitchSaysWhy) {
    QTemporaryDir tmp;
    platform::Defaults defaults(fs::path(tmp.path().toStdString()) / "d.json");
    WatchAgent::Options o;
    o.defaults = &defaults;
    o.settleTimer = false;
    WatchAgent agent(std::move(o));
    WatcherSection section(agent, &defaults);
    WatcherSettings view(section, QStringLiteral("桌面没有系统托盘，菜单栏图标无法显示。"));
    EXPECT_FALSE(view.findChild<QCheckBox*>("menuBarAgent")->isEnabled());
    EXPECT_TRUE(view.findChild<QLabel*>("trayReason"));
    EXPECT_TRUE(view.findChild<QCheckBox*>("agentEnabled")->isEnabled());
}
