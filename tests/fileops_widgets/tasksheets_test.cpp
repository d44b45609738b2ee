// SPDX-License-Identifier: GPL-3.0-or-later
// A window's task sheets: which one the host shows and when, the report
// sheet's buttons and list, and the host's registration with the centre.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "browserstate/browserstate.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/widgets/conflictsheet.h"
#include "fileops/widgets/tasksheets.h"
#include "windowactions/windowtaskhost.h"

using namespace brindlex;

namespace {

// Builds a report whose failures are numbered from 0, so failures = 2 gives the paths ending in
// -0.txt and -1.txt. Leaving retry empty is what makes the sheet come without a retry button.
std::shared_ptr<const FileTaskReport> report(const QString& title, int failures = 1, std::function<void()> retry = {},
                                             const QString& reason = QStringLiteral("没有权限")) {
    auto r = std::make_shared<FileTaskReport>();
    // A new id for each call makes two reports with the same title count as different sheets.
    r->id = QUuid::createUuid();
    r->title = title;
    for (int i = 0; i < failures; ++i)
        r->failures.push_back({QByteArray("/home/u/失败的文件-") + QByteArray::number(i) + ".txt", reason, std::nullopt, true});
    r->retry = std::move(retry);
    return r;
}

// A request with a single conflict, so one click on Skip answers all of it. The callback drops the
// resolution, because these tests look only at the sheets and at the window's state.
std::shared_ptr<ConflictRequest> request() {
    FileConflict c;
    c.id = QUuid::createUuid();
    c.source = "/a/x";
    c.destination = "/b/x";
    return std::make_shared<ConflictRequest>(std::vector<FileConflict>{c}, TransferMode::copy,
                                             [](std::optional<ConflictResolution>) {});
}

// Fixture that joins a window state, a top-level widget and a task centre through an installed
// host. The widget starts hidden, so each test decides when the host may show something. Members
// are destroyed in reverse order, so top goes before the window state and the centre the host was
// given.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        top.resize(800, 500);
        host = FileTaskSheetHost::install(&top, window.taskSheets(), WindowTaskHost::of(window), {}, &centre);
    }
    // The cast gives null both when no dialog is open and when the other kind of sheet is, so one
    // null check covers both cases.
    FileTaskReportSheet* reportSheet() const { return qobject_cast<FileTaskReportSheet*>(host->dialog()); }
    FileConflictSheet* conflictSheet() const { return qobject_cast<FileConflictSheet*>(host->dialog()); }

    FileTaskCenter centre;
    BrowserState window;
    QWidget top;
    FileTaskSheetHost* host = nullptr;
};

}  // namespace

TEST(FileTaskSheet, SameSheetBySameId) {
    auto a = report(QStringLiteral("A"));
    // The copy keeps the id while its title changes, which separates equality by id from equality
    // by content.
    auto changed = std::make_shared<FileTaskReport>(*a);
    changed->title = QStringLiteral("B");
    EXPECT_EQ((FileTaskSheet{nullptr, a}), (FileTaskSheet{nullptr, changed}));
    EXPECT_FALSE((FileTaskSheet{nullptr, a}) == (FileTaskSheet{nullptr, report(QStringLiteral("A"))}));
    EXPECT_TRUE(FileTaskSheet{}.isNone());
}

TEST_F(HostTest, RegistersWhileTheWindowIsShown) {
    EXPECT_FALSE(centre.isHost(WindowTaskHost::of(window).get()));
    top.show();
    EXPECT_TRUE(centre.isHost(WindowTaskHost::of(window).get()));
    top.hide();
    EXPECT_FALSE(centre.isHost(WindowTaskHost::of(window).get()));
    top.show();
    EXPECT_TRUE(centre.isHost(WindowTaskHost::of(window).get()));
    // Installing again on the same widget hands back the existing host instead of adding a second
    // one.
    EXPECT_EQ(FileTaskSheetHost::install(&top, window.taskSheets(), WindowTaskHost::of(window), {}, &centre), host);
}

TEST_F(HostTest, ReportWaitsForTheWindow) {
    // The report is stored while the widget is hidden: the window state keeps it, and the host
    // opens the sheet on show.
    window.setTaskReport(report(QStringLiteral("拷贝：成功 3 项，失败 1 项")));
    EXPECT_EQ(host->dialog(), nullptr);
    top.show();
    ASSERT_NE(reportSheet(), nullptr);
    EXPECT_TRUE(reportSheet()->isVisible());
    EXPECT_EQ(reportSheet()->windowModality(), Qt::WindowModal);
    // Closing the window keeps the report for when it shows again.
    top.hide();
    EXPECT_EQ(host->dialog(), nullptr);
    EXPECT_NE(window.taskReport(), nullptr);
    top.show();
    EXPECT_NE(reportSheet(), nullptr);
}

TEST_F(HostTest, ConflictGoesBeforeTheReport) {
    top.show();
    auto r = report(QStringLiteral("移动：成功 1 项，失败 1 项"));
    window.setTaskReport(r);
    ASSERT_NE(reportSheet(), nullptr);
    auto q = request();
    // The conflict takes the place of the open report sheet, since the host shows one dialog at a
    // time.
    window.setConflictRequest(q);
    ASSERT_NE(conflictSheet(), nullptr);
    EXPECT_EQ(window.taskReport(), r);  // set aside, not dropped
    // Answering the only conflict clears the request, and the host returns to the waiting report
    // without it being set again.
    conflictSheet()->skipButton()->click();
    EXPECT_EQ(window.conflictRequest(), nullptr);
    ASSERT_NE(reportSheet(), nullptr);
    EXPECT_EQ(reportSheet()->report(), r);
    reportSheet()->okButton()->click();
    EXPECT_EQ(window.taskReport(), nullptr);
    EXPECT_EQ(host->dialog(), nullptr);
}

TEST_F(HostTest, NewerReportReplacesTheShownOne) {
    top.show();
    window.setTaskReport(report(QStringLiteral("第一")));
    QDialog* first = host->dialog();
    auto second = report(QStringLiteral("第二"));
    window.setTaskReport(second);
    ASSERT_NE(reportSheet(), nullptr);
    // The old dialog may be gone by now, so first is compared as an address and not dereferenced.
    EXPECT_NE(host->dialog(), first);
    EXPECT_EQ(reportSheet()->report(), second);
    // Storing the same report again changes nothing.
    QDialog* shown = host->dialog();
    window.setTaskReport(second);
    EXPECT_EQ(host->dialog(), shown);
}

TEST_F(HostTest, DismissedSheetClearsOnlyItsOwnReport) {
    top.show();
    auto first = report(QStringLiteral("第一"));
    window.setTaskReport(first);
    ASSERT_NE(reportSheet(), nullptr);
    reportSheet()->reject();  // Escape or the window manager
    EXPECT_EQ(window.taskReport(), nullptr);
    EXPECT_EQ(host->dialog(), nullptr);

    // A dismissal is not remembered by id: storing the same report again opens a sheet again.
    window.setTaskReport(first);
    ASSERT_NE(reportSheet(), nullptr);
    // A newer report arrives without the host having followed yet.
    auto newer = report(QStringLiteral("第二"));
    // With signals blocked the host is not told of the change, so the sheet still shows first
    // while the window state already holds newer.
    window.taskSheets().blockSignals(true);
    window.setTaskReport(newer);
    window.taskSheets().blockSignals(false);
    // The sheet may clear the stored report only if it is its own; clearing without that check
    // would lose newer unseen.
    reportSheet()->reject();
    EXPECT_EQ(window.taskReport(), newer);
    // Gives the event loop a turn in which the host can catch up with the newer report.
    QTest::qWait(10);
    ASSERT_NE(reportSheet(), nullptr);
    EXPECT_EQ(reportSheet()->report(), newer);
}

TEST_F(HostTest, ReportButtonsAndRetry) {
    top.show();
    window.setTaskReport(report(QStringLiteral("无重试")));
    ASSERT_NE(reportSheet(), nullptr);
    EXPECT_EQ(reportSheet()->retryButton(), nullptr);
    EXPECT_EQ(reportSheet()->okButton()->text(), QStringLiteral("好"));
    // Return reaches OK, the default button, and closes the sheet just as a click would.
    QTest::keyClick(reportSheet(), Qt::Key_Return);
    EXPECT_EQ(window.taskReport(), nullptr);

    int retried = 0;
    window.setTaskReport(report(QStringLiteral("可重试"), 2, [&] { ++retried; }));
    ASSERT_NE(reportSheet(), nullptr);
    QPushButton* retry = reportSheet()->retryButton();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("重试失败项"));
    EXPECT_LT(retry->x(), reportSheet()->okButton()->x());
    EXPECT_TRUE(reportSheet()->okButton()->isDefault());
    // The click closes the sheet and clears the report first; the retry callback runs later from
    // the event loop.
    retry->click();
    EXPECT_EQ(window.taskReport(), nullptr);
    EXPECT_EQ(host->dialog(), nullptr);
    EXPECT_EQ(retried, 0);  // not inside the click
    QTest::qWait(200);
    EXPECT_EQ(retried, 0);
    // The retry has to come after the 200 ms waited above and within about another second (100
    // turns of 10 ms). The loop ends as soon as the count changes.
    for (int i = 0; i < 100 && !retried; ++i) QTest::qWait(10);
    EXPECT_EQ(retried, 1);
}

TEST_F(HostTest, FailureListWrapsAndScrolls) {
    top.show();
    // Seven characters repeated 20 times give 140, too long for one line of the sheet.
    const QString longReason = QStringLiteral("这个原因很长，").repeated(20);
    window.setTaskReport(report(QStringLiteral("少"), 1, {}, longReason));
    ASSERT_NE(reportSheet(), nullptr);
    QScrollArea* list = reportSheet()->failureList();
    EXPECT_GE(list->height(), 110);
    // Stays false unless a label holds the full reason, so a shortened text fails as well as one
    // that does not wrap or cannot be selected.
    bool wrapped = false;
    for (QLabel* l : list->widget()->findChildren<QLabel*>())
        if (l->text() == longReason) wrapped = l->wordWrap() && l->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    EXPECT_TRUE(wrapped);
    // Lets pending layout events run before the widths are compared.
    QTest::qWait(20);
    EXPECT_EQ(list->widget()->width(), list->viewport()->width());  // no sideways scrolling

    window.setTaskReport(report(QStringLiteral("多"), 40));
    ASSERT_NE(reportSheet(), nullptr);
    // The new report brought a new sheet, so the list pointer from the first one must be fetched
    // again.
    list = reportSheet()->failureList();
    // One failure needs at least 110 pixels, but 40 stop at 280, and the rest is reached by
    // scrolling.
    EXPECT_EQ(list->height(), 280);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
}
