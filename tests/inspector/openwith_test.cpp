// SPDX-License-Identifier: GPL-3.0-or-later
// Open with in 简介: the list (at most 24), a choice opening the file once,
// 全部更改… asking first and then setting the type's default, and a slow
// list of the item before never shown for the one after.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>

#include "browserstate/browserstate.h"
#include "browserstate/paneslot.h"
#include "inspector/widgets/getinfoview.h"
#include "recordingfileactions.h"

using namespace brindlex;

namespace {

// Checks how GetInfoView offers an application for a file, opens the file with it and changes the
// type's default. Window supplies a one-pane state and actions that only record, and lambdas
// replace the list loader, the question and the default setter. setPath starts the work and the
// list arrives later, so the tests wait on apps() or the snapshot before they touch the button. A
// choice ends in the recorded actions; changeAll goes through the question to the setter.
struct Window {
    Window() {
        PaneSlot slot;
        slot.tabs.append(state.makePane("/srv"));
        state.setPaneSlots({slot});
    }
    BrowserState state;
    testing_support::RecordingFileActions actions;
};

// The kind is the text the question shows, while the content type is what the default is set for;
// the tests see each in its own callback.
FileInfoSnapshot textFile(const QByteArray& path) {
    FileInfoSnapshot s;
    s.url = path;
    s.name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    s.size = 5;
    s.kind = QStringLiteral("Markdown");
    s.contentType = QStringLiteral("text/markdown");
    return s;
}

// Numbers are padded to two digits: app(3) is "app03.desktop" with the name "App 03".
AppEntry app(int i) { return AppEntry{QStringLiteral("app%1.desktop").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')), {}}; }

}  // namespace

TEST(OpenWith, ListChoiceAndChangeAll) {
    // Declared before the view, so the state and the actions outlive it.
    Window w;
    GetInfoView view(w.state, &w.actions);
    view.model().loadBasic = textFile;
    view.loadOpenWith = [](const QByteArray&, const QString&) {
        GetInfoView::OpenWithApps out;
        // More applications than the menu holds, so that its limit is reached.
        for (int i = 0; i < 30; ++i) out.apps << app(i);
        out.openWith = app(3);
        return out;
    };
    QStringList defaults;
    // The setter's result is an error number: 0 is success, and EACCES later stands for a failure.
    int answer = 0;
    view.setTypeDefault = [&](const QString& type, const QString& id) {
        defaults << type + " " + id;
        return answer;
    };
    bool confirm = false;
    QStringList asked;
    view.confirmChangeAll = [&](const QString& kind, const QString& name) {
        asked << kind + "/" + name;
        return confirm;
    };
    view.setPath("/srv/notes/a.md", std::nullopt);
    // apps() keeps all 30; the limit of 24 applies to the menu alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.apps().size() == 30; }, 3000));
    auto* button = view.findChild<QToolButton*>(QStringLiteral("getInfo.openWith"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "App 03");
    ASSERT_NE(button->menu(), nullptr);
    const QList<QAction*> items = button->menu()->actions();
    ASSERT_EQ(items.size(), 24);
    // The tick marks the current default in the menu; the button shows the same name without it.
    EXPECT_EQ(items[3]->text(), "App 03 ✓");

    items[5]->trigger();
    EXPECT_EQ(w.actions.calls, QStringList{"openWith app05.desktop /srv/notes/a.md"}) << "opened once with it";
    EXPECT_EQ(view.note(), "已用「App 05」打开；这个文件的默认打开方式没有改变");
    EXPECT_EQ(view.openWith()->id, "app03.desktop") << "no per-file default on Linux";

    // confirm is still false, so the question is recorded but the setter is never reached.
    view.changeAll();
    EXPECT_EQ(asked, QStringList{"Markdown/App 03"});
    EXPECT_TRUE(defaults.isEmpty()) << "a cancelled question changes nothing";
    confirm = true;
    view.changeAll();
    EXPECT_EQ(defaults, QStringList{"text/markdown app03.desktop"});
    EXPECT_EQ(view.note(), "已更改默认打开方式");
    answer = EACCES;
    view.changeAll();
    EXPECT_EQ(view.note(), "没能更改默认打开方式");

    // Without a default application the button reads 无 and 全部更改… waits.
    view.loadOpenWith = [](const QByteArray&, const QString&) { return GetInfoView::OpenWithApps{}; };
    view.setPath("/srv/notes/b.md", std::nullopt);
    // The new list is empty, so apps() can't tell when it has arrived. The wait is for the
    // snapshot of b.md, and the pause after it leaves the list time to come in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().snapshot() && view.model().snapshot()->url == "/srv/notes/b.md"; }, 3000));
    QTest::qWait(100);
    // Looked up again, so the check does not depend on the button of the first file still being
    // the one in use.
    button = view.findChild<QToolButton*>(QStringLiteral("getInfo.openWith"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "无");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("getInfo.changeAll"))->isEnabled());
    EXPECT_TRUE(view.note().isEmpty()) << "a new item starts without the old note";
}

// The applications of the item before, found after the view moved on, are
// never shown for the new item (nor could a choice open the new file with them).
TEST(OpenWith, ASlowListOfTheItemBeforeIsDropped) {
    Window w;
    GetInfoView view(w.state, &w.actions);
    view.model().loadBasic = textFile;
    // startedA tells the test that the loader for a.md is running; slowA keeps it there until the
    // test lets it end.
    QSemaphore slowA, startedA;
    view.loadOpenWith = [&](const QByteArray& path, const QString&) {
        GetInfoView::OpenWithApps out;
        if (path.endsWith("a.md")) {
            startedA.release();
            slowA.acquire();
            out.apps = {AppEntry{"old.desktop", "Old", {}}};
            out.openWith = out.apps.first();
        } else {
            out.apps = {AppEntry{"new.desktop", "New", {}}};
            out.openWith = out.apps.first();
        }
        return out;
    };
    view.setPath("/srv/notes/a.md", std::nullopt);
    // available() looks without taking the permit. The view may move on only once a.md's loader
    // has begun; otherwise that list might never be asked for and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return startedA.available() > 0; }, 3000));
    view.setPath("/srv/notes/b.md", std::nullopt);
    // a.md's loader is still blocked, so this list can only be b.md's, and it must not have to
    // queue behind the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.apps().isEmpty(); }, 3000));
    // Released only now, so the old list is the last to arrive and would win if the view took
    // whatever came.
    slowA.release();
    QTest::qWait(200);
    ASSERT_EQ(view.apps().size(), 1);
    EXPECT_EQ(view.apps().first().id, "new.desktop");
    EXPECT_EQ(view.openWith()->id, "new.desktop");
}
