// SPDX-License-Identifier: GPL-3.0-or-later
// The task indicator, the task list and the bar over a task centre of their
// own whose tasks wait on a gate; and an offscreen render of each view and
// sheet for the developer to look at.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "fileops/conflictrequest.h"
#include "fileops/widgets/conflictsheet.h"
#include "fileops/widgets/tasksheets.h"
#include "fileops/widgets/taskviews.h"

using namespace brindlex;

namespace {

// Holds the workers of a test's tasks until it is opened.
struct Gate {
    // Guards open, which the test thread sets and the worker threads read.
    std::mutex m;
    std::condition_variable cv;
    // Never goes back to false, so a task started after release() passes straight through.
    bool open = false;
    void release() {
        std::lock_guard lock(m);
        open = true;
        // Wakes all waiters, because every task of a test waits on the same gate.
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m);
        // The predicate covers both a gate opened before the wait began and spurious wakeups.
        cv.wait(lock, [this] { return open; });
    }
};

// Fixture whose tasks stand still at the gate, so their progress and visibility are only what the
// test sets. The views under test watch this centre and not a shared one. The gate must be opened
// before the centre is destroyed, or the workers would stay blocked.
class TaskViewTest : public ::testing::Test {
protected:
    void SetUp() override { centre.badgeUpdater = nullptr; }
    void TearDown() override {
        // Opening the gate twice does no harm, so tests that release it themselves need no special
        // case.
        gate->release();
        // Finished tasks leave the centre while events run, so this waits in turns of 10 ms, for
        // up to about 5 s.
        for (int i = 0; i < 500 && !centre.tasks().isEmpty(); ++i) QTest::qWait(10);
        ASSERT_TRUE(centre.tasks().isEmpty());
    }
    // Starts a task that blocks at the gate, then sets its progress and visibility from the test
    // thread. Visibility is set outright so that tests need not wait for the delay after which a
    // task would appear.
    FileTaskPtr start(const QString& title, FileTaskProgress progress = {}, bool visible = true) {
        // The local copy lets the worker share ownership of the gate instead of capturing the
        // fixture.
        auto g = gate;
        FileTaskPtr t = centre.run<int>(
            title,
            [g](FileTaskControl&) {
                // The worker ignores its control, so a cancelled task also stays in the list until
                // the gate opens. The tests of the cancelling state rely on this.
                g->wait();
                return 0;
            },
            [](int) {});
        t->setProgress(progress);
        t->setVisible(visible);
        return t;
    }
    // Progress of a single item measured in bytes: bytes(25, 100) gives the fraction 0.25.
    static FileTaskProgress bytes(std::int64_t done, std::int64_t total, const QString& name = {}) {
        FileTaskProgress p;
        p.bytesDone = done;
        p.bytesTotal = total;
        p.itemsTotal = 1;
        p.currentName = name;
        return p;
    }

    FileTaskCenter centre;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

}  // namespace

TEST(TaskFraction, BytesThenItemsCapped) {
    struct Case {
        std::int64_t itemsDone, itemsTotal, bytesDone, bytesTotal;
        std::optional<double> expected;
    };
    // Bytes win when their total is known: 2 of 5 items with 50 of 200 bytes gives 0.25, not 0.4.
    // Overshoot is capped, so 7 of 5 gives 1.0. No total at all gives no fraction, while 0 of 5 is
    // a real 0.0.
    const Case cases[] = {
        {0, 0, 0, 0, std::nullopt}, {1, 4, 0, 0, 0.25},   {2, 5, 50, 200, 0.25},
        {7, 5, 0, 0, 1.0},          {0, 1, 300, 200, 1.0}, {0, 5, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        FileTaskProgress p;
        p.itemsDone = c.itemsDone;
        p.itemsTotal = c.itemsTotal;
        p.bytesDone = c.bytesDone;
        p.bytesTotal = c.bytesTotal;
        EXPECT_EQ(taskFraction(p), c.expected) << c.itemsDone << "/" << c.itemsTotal << " " << c.bytesDone << "/" << c.bytesTotal;
    }
    FileTaskBar bar;
    bar.setFraction(std::nullopt);
    // A Qt progress bar whose minimum and maximum are both 0 shows a busy state instead of a
    // share.
    EXPECT_EQ(bar.maximum(), 0);  // indeterminate
    bar.setFraction(1.0);
    EXPECT_EQ(bar.value(), bar.maximum());
}

TEST_F(TaskViewTest, IndicatorShowsTheFirstVisibleTask) {
    QWidget statusBar;
    // The status bar widget owns the indicator and deletes it, hence the reference to a bare new.
    auto& indicator = *new FileTaskIndicator(&statusBar, &centre);
    statusBar.show();
    EXPECT_TRUE(indicator.isHidden());

    // Started first but not visible, so it holds the first place in the centre's order without
    // being shown yet.
    FileTaskPtr young = start(QStringLiteral("正在拷贝"), bytes(0, 100), false);
    EXPECT_TRUE(indicator.isHidden());  // not shown in its first half second

    FileTaskPtr a = start(QStringLiteral("正在移动"), bytes(25, 100));
    EXPECT_FALSE(indicator.isHidden());
    EXPECT_EQ(indicator.labelText(), a->progressText());
    EXPECT_EQ(indicator.button()->toolTip(), QStringLiteral("查看文件任务"));
    EXPECT_EQ(indicator.bar()->fraction(), 0.25);

    // The open list already has the young task's row.
    indicator.button()->click();
    ASSERT_TRUE(indicator.showList());
    ASSERT_NE(indicator.list(), nullptr);
    // The list has a row for each task in starting order, whereas the indicator counts and shows
    // only visible ones.
    EXPECT_EQ(indicator.list()->rows().size(), 2);
    EXPECT_EQ(indicator.list()->rows().first()->task(), young);

    // Now visible, the earlier task takes over the indicator: the label gains the count of 2, and
    // the bar drops from 0.25 to 0.0.
    young->setVisible(true);
    EXPECT_EQ(indicator.labelText(), Lq("%@（共 %lld 个任务）", young->progressText(), 2LL));
    EXPECT_EQ(indicator.bar()->fraction(), 0.0);
    young->setProgress(bytes(50, 100));
    EXPECT_EQ(indicator.bar()->fraction(), 0.5);  // follows the first task only

    indicator.button()->click();
    EXPECT_FALSE(indicator.showList());
}

TEST_F(TaskViewTest, IndicatorGoesWithTheLastTask) {
    QWidget statusBar;
    auto& indicator = *new FileTaskIndicator(&statusBar, &centre);
    statusBar.show();
    start(QStringLiteral("正在拷贝"), bytes(1, 2));
    indicator.setShowList(true);
    ASSERT_TRUE(indicator.showList());
    gate->release();
    // Runs events until the task has left the centre; the indicator then hides and closes its list
    // without being asked.
    for (int i = 0; i < 500 && !centre.tasks().isEmpty(); ++i) QTest::qWait(10);
    EXPECT_TRUE(indicator.isHidden());
    EXPECT_FALSE(indicator.showList());
}

TEST_F(TaskViewTest, RowsOfTheList) {
    FileTaskListView empty(nullptr, &centre);
    EXPECT_TRUE(empty.showsEmptyText());
    // The view is never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the button would appear along with its parent.
    EXPECT_FALSE(empty.cancelAllButton()->isVisibleTo(&empty));

    FileTaskProgress items;
    items.itemsDone = 2;
    items.itemsTotal = 5;
    items.currentName = QStringLiteral("照片.jpg");
    // These four tasks fix the row order used below: progress by items, no progress, bytes not
    // begun, and bytes past their total.
    FileTaskPtr byItems = start(QStringLiteral("正在移到废纸篓"), items);
    FileTaskPtr none = start(QStringLiteral("正在压缩"), {});
    FileTaskPtr fresh = start(QStringLiteral("正在拷贝"), bytes(0, 3000, QStringLiteral("大文件.iso")));
    FileTaskPtr over = start(QStringLiteral("正在拷贝"), bytes(5000, 3000));

    FileTaskListView list(nullptr, &centre);
    EXPECT_FALSE(list.showsEmptyText());
    EXPECT_TRUE(list.cancelAllButton()->isVisibleTo(&list));
    ASSERT_EQ(list.rows().size(), 4);
    FileTaskRow* r0 = list.rows()[0];
    EXPECT_EQ(r0->titleText(), byItems->progressText());
    EXPECT_EQ(r0->currentNameText(), QStringLiteral("照片.jpg"));
    // 2 of 5 items gives 0.4. With no byte total the size text stays empty.
    EXPECT_EQ(r0->bar()->fraction(), 0.4);
    EXPECT_EQ(r0->sizeText(), QString());
    FileTaskRow* r1 = list.rows()[1];
    EXPECT_EQ(r1->bar()->fraction(), std::nullopt);
    EXPECT_EQ(r1->sizeText(), QString());
    EXPECT_EQ(r1->currentNameText(), QString());
    EXPECT_EQ(list.rows()[2]->sizeText(), QStringLiteral("0 B / ") + formatSize(3000));
    // 5000 of 3000 bytes is capped at a full bar.
    EXPECT_EQ(list.rows()[3]->bar()->fraction(), 1.0);

    // Cancelling only marks the task, as its worker is still at the gate, so the row stays and can
    // be checked in its cancelling state.
    r1->cancelButton()->click();
    EXPECT_TRUE(none->cancelling());
    EXPECT_TRUE(none->control()->isCancelled());
    EXPECT_EQ(r1->titleText(), Lq("%@（正在取消…）", none->progressText()));
    EXPECT_FALSE(r1->cancelButton()->isEnabled());

    // Cancel all: the one already cancelling stays so, the rest follow.
    list.cancelAllButton()->click();
    for (const FileTaskPtr& t : {byItems, none, fresh, over}) {
        EXPECT_TRUE(t->cancelling());
        EXPECT_TRUE(t->control()->isCancelled());
    }
    // Rows follow the centre's list.
    gate->release();
    // Once the workers return, the rows must vanish by themselves; nothing here refreshes the
    // list.
    for (int i = 0; i < 500 && !centre.tasks().isEmpty(); ++i) QTest::qWait(10);
    EXPECT_TRUE(list.rows().isEmpty());
    EXPECT_TRUE(list.showsEmptyText());
}

// Renders of the views and sheets as they appear, saved beside the tests.
TEST_F(TaskViewTest, Renders) {
    // Sizes a widget to its contents, grabs it into an image and writes that as a PNG.
    // SCREENSHOT_DIR must be a string literal, since it is joined to the file name at compile
    // time, and the folder must exist because saving does not create it.
    auto save = [](QWidget& w, const char* name) {
        w.adjustSize();
        QImage img = w.grab().toImage();
        EXPECT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(QStringLiteral(SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name))));
    };
    FileTaskPtr a = start(QStringLiteral("正在拷贝"), bytes(1'200'000'000, 3'000'000'000, QStringLiteral("度假视频 2026-07.mov")));
    // Replaces the whole progress, because bytes() fixes the item total at 1 and this picture
    // needs 3 of 12 items. The bar still follows the bytes: 1.2 of 3.0 billion is 0.4.
    a->setProgress([] {
        auto p = bytes(1'200'000'000, 3'000'000'000, QStringLiteral("度假视频 2026-07.mov"));
        p.itemsDone = 3;
        p.itemsTotal = 12;
        return p;
    }());
    FileTaskPtr b = start(QStringLiteral("正在移到废纸篓"), {});
    // The task stays listed behind the gate, so the list is drawn with one running row and one
    // being cancelled.
    b->cancel();

    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    layout->addStretch(1);
    layout->addWidget(new FileTaskIndicator(&bar, &centre));
    bar.resize(700, 30);
    bar.show();
    save(bar, "task-indicator");
    FileTaskListView list(nullptr, &centre);
    list.show();
    save(list, "task-list");

    BrowserState window;
    FileConflict c;
    c.id = QUuid::createUuid();
    c.source = "/home/u/下载/项目资料";
    c.destination = "/home/u/文稿/工作/2026/项目资料";
    c.sourceIsDir = c.destinationIsDir = true;
    c.sourceDate = QDateTime(QDate(2026, 12, 20), QTime(9, 30));
    c.destinationDate = QDateTime(QDate(2026, 11, 2), QTime(18, 5));
    // Copies the folder conflict for its dates, then changes the paths, kinds and sizes to make a
    // conflict between files.
    FileConflict f = c;
    f.source = "/home/u/下载/报告.pdf";
    f.destination = "/home/u/文稿/报告.pdf";
    f.sourceIsDir = f.destinationIsDir = false;
    f.sourceSize = 2'400'000;
    f.destinationSize = 0;
    // The folder conflict comes first and two file conflicts follow, so the same sheet can be
    // drawn in both forms.
    auto request = std::make_shared<ConflictRequest>(std::vector<FileConflict>{c, f, f}, TransferMode::copy,
                                                     [](std::optional<ConflictResolution>) {});
    FileConflictSheet sheet(window.taskSheets(), request, nullptr);
    sheet.show();
    save(sheet, "conflict-sheet");
    // Skipping the folder conflict moves the sheet on to the first file conflict, which the next
    // picture shows.
    sheet.skipButton()->click();
    save(sheet, "conflict-sheet-file");

    auto r = std::make_shared<FileTaskReport>();
    r->id = QUuid::createUuid();
    r->title = QStringLiteral("拷贝：成功 12 项，失败 2 项");
    // One very long file name and one long reason, to show how the sheet shortens the first and
    // wraps the second.
    r->failures = {{"/home/u/文稿/很长很长的文件名称需要在中间截断才放得下的报告最终版本-第三稿.docx", QStringLiteral("没有权限写入目标文件夹“工作”。"), std::nullopt, true},
                   {"/home/u/下载/坏磁盘.img", QStringLiteral("读取时出错：输入/输出错误（EIO）。磁盘可能已损坏，请检查后再试。这个原因足够长，会换行显示。"), std::nullopt, true}};
    // An empty function object would leave out the retry button; this one does nothing and is
    // there so that the button is drawn.
    r->retry = [] {};
    FileTaskReportSheet report(window.taskSheets(), r, nullptr);
    report.show();
    save(report, "report-sheet");
    sheet.close();
}
