// SPDX-License-Identifier: GPL-3.0-or-later
// The "使用习惯" page: a first run shows the readers' defaults and writes
// nothing; each pick is stored at once; only the three habits that change
// open views post the change notice, once, after the write, and never on
// opening or for the option already shown; a value of the wrong type reads
// as the default and is not rewritten; the warning follows "总是移动"; and
// the Explore page lists the companion programs and opens the README.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "common/habits.h"
#include "platform/defaults.h"
#include "settings/habitspage.h"
#include "settings/widgets/exploreview.h"
#include "settings/widgets/habitsview.h"

using namespace brindlex;

namespace {

// The tests drive the real widgets against the process-wide standard defaults store, so the
// fixture removes these keys before and after each of its tests; a key left out here could carry
// its value into the next one. The fixture also listens to the shared HabitEvents object and
// records the key of each notice, together with whether the store already held that key. Picks and
// clicks go in as a user's would, and the assertions then compare the store, the recorded notices
// and the widgets. The Explore test uses none of this and replaces the page's opener instead.
const char* const kHabits[] = {HabitKey::returnKey, HabitKey::dropDefault, HabitKey::selectAfterDelete, HabitKey::sizeUnit,
                               HabitKey::clickToRename, HabitKey::hideDSStore, HabitKey::dockProgress};

class HabitsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* k : kHabits) platform::Defaults::standard().remove(k);
        connection = QObject::connect(&HabitEvents::instance(), &HabitEvents::habitsChanged,
                                      [this](const std::optional<QString>& key) {
                                          posted.append(key.value_or(QString()));
                                          // Written before the notice goes out.
                                          seenAtPost.append(platform::Defaults::standard().contains(key->toStdString()));
                                      });
    }
    void TearDown() override {
        // The lambda captures this fixture, while the shared HabitEvents object can live on after
        // the test, so the connection must be cut here; otherwise a later notice would write into
        // a destroyed fixture.
        QObject::disconnect(connection);
        for (const char* k : kHabits) platform::Defaults::standard().remove(k);
    }
    // Finds the row by its stored value, not its label. QComboBox sends activated only for a
    // user's choice, so setCurrentIndex alone would not look like a pick and the signal is emitted
    // by hand.
    static void pick(QComboBox* box, const QString& value) {
        const int i = box->findData(value);
        box->setCurrentIndex(i);
        emit box->activated(i);
    }

    QMetaObject::Connection connection;
    QStringList posted;
    QList<bool> seenAtPost;
};

TEST_F(HabitsPageTest, AFirstRunShowsTheDefaultsAndPostsNothing) {
    // Stored before the view exists, so the view meets it on its first read. 1024 is also a valid
    // choice as text, so a reader that converted numbers would show the 1024 row instead of the
    // default checked below.
    platform::Defaults::standard().setInteger(HabitKey::sizeUnit, 1024);  // a number, not the text "1024"
    auto* view = HabitSettings::create();
    EXPECT_EQ(view->findChild<QComboBox*>("returnKey")->currentText(), QString("打开"));
    EXPECT_EQ(view->findChild<QComboBox*>("dropDefault")->currentText(), QString("自动（同一个磁盘移动，不同磁盘拷贝）"));
    EXPECT_EQ(view->findChild<QComboBox*>("selectAfterDelete")->currentText(), QString("下一项"));
    EXPECT_EQ(view->findChild<QComboBox*>("sizeUnit")->currentText(), QString("1000 字节 = 1 KB"));
    for (const char* name : {"hideDSStore", "clickToRename", "dockProgress"})
        EXPECT_TRUE(view->findChild<QCheckBox*>(name)->isChecked()) << name;
    // The view is never shown, so isVisible would be false either way; isHidden reports the
    // label's own state.
    EXPECT_TRUE(view->findChild<QLabel*>("moveWarning")->isHidden());
    pick(view->findChild<QComboBox*>("sizeUnit"), "1000");  // the option already shown
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(platform::Defaults::standard().integer(HabitKey::sizeUnit), 1024) << "not rewritten";
    // sizeUnit is left out because the test wrote it itself. The std::string makes the comparison
    // one of text, not of pointers.
    for (const char* k : kHabits) {
        if (std::string(k) != HabitKey::sizeUnit) {
            EXPECT_FALSE(platform::Defaults::standard().contains(k)) << k;
        }
    }
    delete view;
}

TEST_F(HabitsPageTest, EachPickIsStoredAndOnlyThreePostTheirKey) {
    HabitsPage page;
    HabitSettings view(page);
    struct Case {
        const char* widget;
        const char* value;
        const char* key;
        bool posts;
    };
    // Each value differs from the default, so each pick is a real change; for sizeUnit that is
    // 1000 to 1024.
    const Case picks[] = {
        {"returnKey", "rename", HabitKey::returnKey, false},
        {"dropDefault", "move", HabitKey::dropDefault, false},
        {"selectAfterDelete", "none", HabitKey::selectAfterDelete, false},
        {"sizeUnit", "1024", HabitKey::sizeUnit, true},
    };
    for (const Case& c : picks) {
        posted.clear();
        pick(view.findChild<QComboBox*>(c.widget), c.value);
        EXPECT_EQ(platform::Defaults::standard().text(c.key), std::string(c.value)) << c.key;
        // Comparing the whole list also catches a notice posted twice or under another key.
        EXPECT_EQ(posted, c.posts ? QStringList{c.key} : QStringList{}) << c.key;
    }
    // The "move" picked in the loop is still in force here, which is what shows the warning.
    EXPECT_FALSE(view.findChild<QLabel*>("moveWarning")->isHidden()) << "drops always move";
    pick(view.findChild<QComboBox*>("dropDefault"), "copy");
    EXPECT_TRUE(view.findChild<QLabel*>("moveWarning")->isHidden());
    EXPECT_EQ(dropDefaultHabit(), DropDefault::copy) << "the reader sees the pick";

    // The value column is unused for switches: they start checked by default, so one click stores
    // false.
    const Case switches[] = {
        {"hideDSStore", "", HabitKey::hideDSStore, true},
        {"clickToRename", "", HabitKey::clickToRename, true},
        {"dockProgress", "", HabitKey::dockProgress, false},
    };
    for (const Case& c : switches) {
        posted.clear();
        view.findChild<QCheckBox*>(c.widget)->click();
        EXPECT_EQ(platform::Defaults::standard().boolean(c.key), false) << c.key;
        EXPECT_EQ(posted, c.posts ? QStringList{c.key} : QStringList{}) << c.key;
    }
    // Unlike posted, this list is not cleared between cases, so it covers the notices of both
    // loops.
    for (bool seen : seenAtPost) EXPECT_TRUE(seen);
}

TEST(ExplorePage, ListsTheCompanionProgramsAndOpensTheReadme) {
    QByteArray opened;
    // Replaced so that the click below only records the path instead of opening the document.
    ExploreSettings::opener() = [&](const QByteArray& path) { opened = path; };
    ExploreSettings view;
    const auto paths = view.findChildren<QLabel*>("toolPath");
    ASSERT_EQ(paths.size(), 2);
    // The test program sits beside the build's bx and brindlex-mcp.
    EXPECT_TRUE(paths[0]->text().endsWith("/bx")) << paths[0]->text().toStdString();
    EXPECT_TRUE(paths[1]->text().endsWith("/brindlex-mcp")) << paths[1]->text().toStdString();
    auto* open = view.findChild<QPushButton*>("openReadme");
    ASSERT_TRUE(open->isEnabled()) << "the build tree has its README";
    open->click();
    EXPECT_TRUE(opened.endsWith("share/doc/brindlex/README.md")) << opened.toStdString();
    // The path arrives as bytes in the file system's encoding, so it is decoded before QFile looks
    // for it.
    EXPECT_TRUE(QFile::exists(QFile::decodeName(opened)));
}

}  // namespace
