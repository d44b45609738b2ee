// SPDX-License-Identifier: GPL-3.0-or-later
// The watch agent's popover over an agent with suggestions for real files:
// what it shows for each state, accepting all with one move failing, retry,
// ignore, the cut names and the list's height.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <filesystem>

#include "aiactions/watchagent.h"
#include "aiactions/widgets/agentpopover.h"
#include "platform/defaults.h"
#include "platform/fswatch.h"
#include "syscallfaults.h"
#include "testfiles.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

// Drives a real WatchAgent over files in a temporary folder and reads the popover through its
// widgets' object names. Tests write files with item(), hand them to the agent as pending, click
// buttons, then compare three views of the result: the visible widgets, the agent's pending list
// and the disk. The last test instead lets the agent watch real folders with a replaced inotify
// call.
class Popover : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::canonical(tmp.path().toStdString());
        defaults = std::make_unique<platform::Defaults>(dir / "defaults.json");
        // Written before the agent is built, so tests that switch it on have no folder listed.
        // Only the folder-count test fills this list.
        defaults->setTexts("watchedFolderPaths", {});
        WatchAgent::Options o;
        // A raw pointer: the settings object has to outlive the agent.
        o.defaults = defaults.get();
        o.settleTimer = false;
        agent = std::make_unique<WatchAgent>(std::move(o));
        popover = std::make_unique<AgentPopover>(*agent);
        // isVisible() is true only when the ancestors are shown too, so without this buttons()
        // would return nothing.
        popover->show();
    }
    // Writes the file before filling in the item, because the stamp is taken from the file on disk
    // and dereferenced without a check.
    WatchAgent::Item item(const std::string& file, const QString& newName) {
        testfiles::put(dir / file, "content of " + file);
        WatchAgent::Item i;
        i.id = QUuid::createUuid();
        i.url = QByteArray::fromStdString((dir / file).native());
        i.oldName = QString::fromStdString(file);
        i.newName = newName;
        i.recognized = QStringLiteral("这看起来是一张发票");
        i.kind = QStringLiteral("invoice");
        i.stamp = *watchStamp(i.url);
        return i;
    }
    QString page() const { return popover->findChild<QStackedWidget*>()->currentWidget()->objectName(); }
    // Keeps only buttons the user could see; findChildren also returns those on hidden pages or in
    // hidden rows.
    QList<QPushButton*> buttons(const char* name) const {
        QList<QPushButton*> out;
        for (QPushButton* b : popover->findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (b->isVisible()) out.push_back(b);
        return out;
    }
    // Runs the event loop for a moment so posted layout work and deferred deletions happen before
    // widgets are looked up again.
    void settleWidgets() { QTest::qWait(20); }

    // Members are destroyed bottom up: the popover before the agent it refers to, the agent before
    // its settings, the folder last.
    QTemporaryDir tmp;
    fs::path dir;
    std::unique_ptr<platform::Defaults> defaults;
    std::unique_ptr<WatchAgent> agent;
    std::unique_ptr<AgentPopover> popover;
};

TEST_F(Popover, OffShowsTheIntroWhateverIsPendingOnShowsStatusOrList) {
    agent->setPendingForTesting({item("a.pdf", QStringLiteral("发票.pdf"))});
    auto* toggle = popover->findChild<QCheckBox*>(QStringLiteral("agentSwitch"));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(page(), QStringLiteral("agentIntro"));
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("agentTurnOn")), Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(defaults->boolean("agentEnabled"), true);
    EXPECT_EQ(page(), QStringLiteral("agentList"));
    EXPECT_EQ(popover->findChild<QLabel*>(QStringLiteral("agentCount"))->text(), QStringLiteral("1 个待确认"));
    // Dismissing the only item empties the list, and the page has to change at once: no event loop
    // runs before the next check.
    agent->dismiss(agent->pending().front().id);
    EXPECT_EQ(page(), QStringLiteral("agentWatching"));
    EXPECT_FALSE(popover->findChild<QLabel*>(QStringLiteral("agentUnwatched"))->isVisible());
    // setChecked emits toggled just as a click would, so the stored setting follows.
    toggle->setChecked(false);
    EXPECT_EQ(defaults->boolean("agentEnabled"), false);
    EXPECT_EQ(page(), QStringLiteral("agentIntro"));
    EXPECT_EQ(popover->width(), AgentPopover::kWidth);
}

TEST_F(Popover, AcceptAllWithTheSecondFailingLeavesThatRowWithItsErrorThenRetry) {
    defaults->setBool("agentEnabled", true);
    // Newest first: c, b, a; the second (b) cannot move.
    agent->setPendingForTesting({item("c.pdf", QStringLiteral("丙.pdf")), item("b.pdf", QStringLiteral("乙.pdf")),
                                 item("a.pdf", QStringLiteral("甲.pdf"))});
    settleWidgets();
    EXPECT_EQ(buttons("agentAccept").size(), 3);
    {
        // Lives only for this block. The click sits inside it so that b's move meets the fault,
        // while the later retry reaches the real call.
        testing_support::ScopedFsFaults faults;
        faults.calls().renameat2 = [](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
            // Only the destination is matched, so 甲.pdf and 丙.pdf go through to the real rename.
            // One failure in the middle shows that the items after it are still tried.
            if (std::strstr(to, "乙.pdf")) {
                errno = EACCES;
                return -1;
            }
            return testing_support::faults::gReal.renameat2(fromDir, from, toDir, to, flags);
        };
        QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("agentApplyAll")), Qt::LeftButton);
    }
    settleWidgets();
    EXPECT_TRUE(fs::exists(dir / "甲.pdf"));
    EXPECT_TRUE(fs::exists(dir / "丙.pdf"));
    EXPECT_TRUE(fs::exists(dir / "b.pdf"));
    ASSERT_EQ(agent->pending().size(), 1);
    EXPECT_EQ(agent->pending().front().oldName, QStringLiteral("b.pdf"));
    // Looked up afresh after settling, since the rows may have changed with the pending list.
    const QList<QPushButton*> accept = buttons("agentAccept");
    ASSERT_EQ(accept.size(), 1);
    EXPECT_EQ(accept.front()->text(), QStringLiteral("重试"));
    QLabel* error = nullptr;
    for (QLabel* l : popover->findChildren<QLabel*>(QStringLiteral("agentError")))
        if (l->isVisible()) error = l;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("移动失败：")));
    // Plain text keeps markup characters in a message or file name from being rendered as rich
    // text.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    // Retried once the cause is gone: it moves, and the status shows.
    QTest::mouseClick(accept.front(), Qt::LeftButton);
    settleWidgets();
    EXPECT_TRUE(fs::exists(dir / "乙.pdf"));
    EXPECT_EQ(page(), QStringLiteral("agentWatching"));
}

TEST_F(Popover, IgnoreLeavesTheFileLongNamesAreCutInTheMiddleAndTheListScrolls) {
    defaults->setBool("agentEnabled", true);
    const QString longOld = QStringLiteral("一个非常非常长的下载文件名字_%1_结尾.pdf").arg(QString(40, QLatin1Char('x')));
    const QString longNew = QStringLiteral("2024-05-17_上海云帆贸易有限公司_软件开发费_%1_尾巴.pdf").arg(QString(40, QLatin1Char('y')));
    QList<WatchAgent::Item> items;
    WatchAgent::Item first = item("long.pdf", longNew);
    // Only the displayed name is long; the file on disk stays long.pdf, which the check after
    // ignoring relies on.
    first.oldName = longOld;
    first.recognized = QStringLiteral("这看起来是上海云帆贸易有限公司 开给 星河科技 的软件开发费发票，¥1280，开票日 05/17，还有很长很长的说明文字");
    items.push_back(first);
    // Twelve short rows plus the long one make 13, so ignoring one leaves 12.
    for (int i = 0; i < 12; ++i) items.push_back(item("f" + std::to_string(i) + ".pdf", QStringLiteral("名%1.pdf").arg(i)));
    agent->setPendingForTesting(items);
    settleWidgets();
    auto* scroll = popover->findChild<QScrollArea*>(QStringLiteral("agentScroll"));
    EXPECT_LE(scroll->height(), AgentPopover::kListHeight);
    EXPECT_GT(scroll->widget()->height(), scroll->height());  // more rows than fit: it scrolls
    QLabel* oldName = popover->findChildren<QLabel*>(QStringLiteral("agentOldName")).front();
    QLabel* newName = popover->findChildren<QLabel*>(QStringLiteral("agentNewName")).front();
    for (QLabel* l : {oldName, newName}) {
        // U+2026 is the ellipsis. Together with the checks on the old name's start and end, it
        // proves the cut falls in the middle.
        EXPECT_TRUE(l->text().contains(QChar(0x2026))) << l->text().toStdString();
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(oldName->text().startsWith(QStringLiteral("一个")));
    EXPECT_TRUE(oldName->text().endsWith(QStringLiteral("结尾.pdf")));
    EXPECT_TRUE(newName->text().endsWith(QStringLiteral("尾巴.pdf")));
    QLabel* recognized = popover->findChildren<QLabel*>(QStringLiteral("agentRecognized")).front();
    EXPECT_FALSE(recognized->wordWrap());
    EXPECT_LE(oldName->width() + newName->width(), AgentPopover::kWidth - 44);
    // Ignore: the row goes, the file stays.
    QTest::mouseClick(buttons("agentIgnore").front(), Qt::LeftButton);
    settleWidgets();
    EXPECT_EQ(agent->pending().size(), 12);
    EXPECT_TRUE(fs::exists(dir / "long.pdf"));
    EXPECT_EQ(popover->findChild<QLabel*>(QStringLiteral("agentCount"))->text(), QStringLiteral("12 个待确认"));
}

}  // namespace

namespace {

TEST_F(Popover, TheStatusSaysHowManyFoldersGoUnwatched) {
    fs::create_directories(dir / "w" / "a");
    fs::create_directories(dir / "w" / "b");
    defaults->setTexts("watchedFolderPaths", {(dir / "w").native()});
    // Static so the hook below can read it without a capture; assigned separately because a
    // static's initializer runs only once.
    static std::string root;
    root = (dir / "w").native();
    platform::inotifySyscalls().addWatch = [](int fd, const char* path, std::uint32_t mask) {
        // Compares contents, not pointers. The watch on w succeeds while w/a and w/b fail, which
        // gives the 2 in the label.
        if (root == path) return ::inotify_add_watch(fd, path, mask);
        // The error inotify_add_watch reports when the user's watch limit is reached, matching the
        // label's wording.
        errno = ENOSPC;
        return -1;
    };
    agent->setEnabled(true);
    auto* label = popover->findChild<QLabel*>(QStringLiteral("agentUnwatched"));
    // The label may appear only after the event loop has run, so this polls for up to three
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->isVisible(); }, 3000));
    // The hook outlives the fixture, so it is put back before later tests can meet it.
    platform::resetInotifySyscalls();
    EXPECT_EQ(label->text(), QStringLiteral("有 2 个文件夹没能盯上（系统的监视数已用完）"));
    agent->stop();
}

}  // namespace
