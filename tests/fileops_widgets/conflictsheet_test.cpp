// SPDX-License-Identifier: GPL-3.0-or-later
// The conflict sheet: what it shows for a pair, walking several conflicts,
// the answers and keys, and a transfer's question asked, shown and answered
// through a window's host.
#include <optional>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QWidget>

#include "browserstate/browserstate.h"
#include "common/display.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/widgets/conflictsheet.h"
#include "fileops/widgets/tasksheets.h"
#include "fileops/tasks/transfertask.h"
#include "fileops/tasksheetstate.h"
#include "windowactions/windowtaskhost.h"

using namespace brindlex;

namespace {

// A fixed moment, 1,780,000,000 seconds after the epoch, so date texts and differences do not
// depend on when the tests run.
const QDateTime base = QDateTime::fromSecsSinceEpoch(1'780'000'000);

// By default the source is twice the size of the destination and 60 seconds newer. The source
// path, such as /src/a, is also the key under which the decision is found later.
FileConflict fileConflict(const char* name, bool srcDir = false, bool dstDir = false) {
    FileConflict c;
    c.id = QUuid::createUuid();
    c.source = QByteArray("/src/") + name;
    c.destination = QByteArray("/dst/") + name;
    c.sourceIsDir = srcDir;
    c.destinationIsDir = dstDir;
    c.sourceSize = 2048;
    c.destinationSize = 1024;
    c.sourceDate = base.addSecs(60);
    c.destinationDate = base;
    return c;
}

// An empty resolution alone could mean "not answered yet" or "stopped"; the call count tells the
// two apart and also catches a second answer.
struct Answered {
    int calls = 0;
    std::optional<ConflictResolution> resolution;
};

// The callback keeps a reference to out, so the Answered object must outlive the request and be
// declared before it.
std::shared_ptr<ConflictRequest> makeRequest(std::vector<FileConflict> conflicts, Answered& out) {
    return std::make_shared<ConflictRequest>(std::move(conflicts), TransferMode::copy,
                                             [&out](std::optional<ConflictResolution> r) {
                                                 ++out.calls;
                                                 out.resolution = std::move(r);
                                             });
}

QStringList shownTexts(const QWidget& w) {
    QStringList out;
    // isVisibleTo() asks whether a label would appear if the sheet were shown, so this also works
    // for sheets that are never put on screen.
    for (const QLabel* l : w.findChildren<QLabel*>())
        if (l->isVisibleTo(&w) && !l->text().isEmpty()) out << l->text();
    return out;
}

}  // namespace

TEST(ConflictSheetTexts, DateBadge) {
    struct Case {
        std::optional<qint64> sourceOffsetMs;  // from the destination's date
        bool destinationDate;
        const char* expected;
    };
    // Differences under 2 seconds count as the same date: 1999 ms is still equal, 2000 ms is
    // newer. When either date is missing there is nothing to compare, and the badge says "same"
    // too.
    const Case cases[] = {
        {1000, true, "日期相同"}, {1999, true, "日期相同"}, {2000, true, "较新"}, {3000, true, "较新"},
        {-3000, true, "较旧"},    {std::nullopt, true, "日期相同"}, {3000, false, "日期相同"},
    };
    for (const Case& c : cases) {
        FileConflict f = fileConflict("a");
        f.sourceDate = c.sourceOffsetMs ? std::optional<QDateTime>(base.addMSecs(*c.sourceOffsetMs)) : std::nullopt;
        if (!c.destinationDate) f.destinationDate.reset();
        // The offset is printed to identify a failing row; -1 there stands for a source without a
        // date.
        EXPECT_EQ(conflictDateBadge(f), QString::fromUtf8(c.expected)) << c.sourceOffsetMs.value_or(-1);
    }
}

TEST(ConflictSheetTexts, ItemDetails) {
    const QString when = timestampFormatter().string(std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000)));
    // The date part is appended only when there is a usable date. A folder never shows its size,
    // even when one is passed, such as 4096.
    EXPECT_EQ(conflictItemDetails(false, 0, base), QStringLiteral("零字节 · 修改于 ") + when);
    EXPECT_EQ(conflictItemDetails(true, 4096, base), QStringLiteral("文件夹 · 修改于 ") + when);
    EXPECT_EQ(conflictItemDetails(false, 1500, std::nullopt), formatSize(1500));
    // A negative size reads as zero bytes, and an invalid QDateTime counts as no date just as an
    // empty optional does.
    EXPECT_EQ(conflictItemDetails(false, -1, QDateTime()), QStringLiteral("零字节"));
    // The first day of the calendar stands for "no date" in some sources.
    EXPECT_EQ(conflictItemDetails(true, 0, QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc())), QStringLiteral("文件夹"));
}

TEST(ConflictSheet, MergeAndExplanationFollowThePair) {
    struct Case {
        bool srcDir, dstDir, srcPackage, dstPackage;
        bool merge;
        const char* explanation;  // null: none shown
    };
    // Merge needs two folders, neither of them a package. The explanation depends on the
    // destination: it appears when a folder would be replaced, and is the longer text when merging
    // is offered as well.
    const Case cases[] = {
        {true, true, false, false, true, "替换会把原有的文件夹整个移到废纸篓；合并会把两边的内容放在一起，同名文件保留两者。"},
        {false, true, false, false, false, "替换会把原有的文件夹整个移到废纸篓。"},
        {true, false, false, false, false, nullptr},
        {false, false, false, false, false, nullptr},
        {true, true, true, false, false, "替换会把原有的文件夹整个移到废纸篓。"},
        {true, true, false, true, false, "替换会把原有的文件夹整个移到废纸篓。"},
    };
    BrowserState window;
    for (const Case& c : cases) {
        // Every row uses the same name, including the first, which offers merge. Being a package
        // is therefore decided by the two flags and not by the .app ending.
        FileConflict f = fileConflict("Thing.app", c.srcDir, c.dstDir);
        f.sourceIsPackage = c.srcPackage;
        f.destinationIsPackage = c.dstPackage;
        Answered answered;
        FileConflictSheet sheet(window.taskSheets(), makeRequest({f}, answered), nullptr);
        EXPECT_EQ(offersMerge(f), c.merge);
        EXPECT_EQ(sheet.mergeButton()->isVisibleTo(&sheet), c.merge);
        const QStringList texts = shownTexts(sheet);
        // Testing for either text against "some explanation expected" also covers the rows with
        // null, where neither may appear.
        EXPECT_EQ(texts.contains(QStringLiteral("替换会把原有的文件夹整个移到废纸篓。")) ||
                      texts.contains(QStringLiteral("替换会把原有的文件夹整个移到废纸篓；合并会把两边的内容放在一起，同名文件保留两者。")),
                  c.explanation != nullptr);
        if (c.explanation) {
            EXPECT_TRUE(texts.contains(QString::fromUtf8(c.explanation)));
        }
        // One conflict: no position line and no switch.
        EXPECT_FALSE(sheet.applyToAllSwitch()->isVisibleTo(&sheet));
        EXPECT_FALSE(texts.join('|').contains(QStringLiteral("个冲突")));
        EXPECT_TRUE(texts.contains(QStringLiteral("「Thing.app」已存在")));
    }
}

TEST(ConflictSheet, WalksThreeConflictsAndFinishes) {
    BrowserState window;
    Answered answered;
    auto request = makeRequest({fileConflict("a"), fileConflict("b"), fileConflict("c")}, answered);
    window.setConflictRequest(request);
    FileConflictSheet sheet(window.taskSheets(), request, nullptr);
    const char* positions[] = {"第 1 个，共 3 个冲突", "第 2 个，共 3 个冲突", "第 3 个，共 3 个冲突"};
    const char* switches[] = {"应用到全部（还有 2 个冲突）", "应用到全部（还有 1 个冲突）", nullptr};
    const char* names[] = {"「a」已存在", "「b」已存在", "「c」已存在"};
    // A different button for each conflict, so a decision stored under the wrong path would be
    // noticed.
    QPushButton* answers[] = {sheet.skipButton(), sheet.replaceButton(), sheet.keepBothButton()};
    for (int i = 0; i < 3; ++i) {
        const QStringList texts = shownTexts(sheet);
        EXPECT_TRUE(texts.contains(QString::fromUtf8(positions[i]))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(names[i])));
        // On the last conflict nothing is left to apply an answer to, so the switch disappears;
        // with three conflicts it counts 2, then 1.
        EXPECT_EQ(sheet.applyToAllSwitch()->isVisibleTo(&sheet), switches[i] != nullptr);
        if (switches[i]) {
            EXPECT_EQ(sheet.applyToAllSwitch()->text(), QString::fromUtf8(switches[i]));
        }
        // Answers are collected until the last conflict. Up to then the window keeps the request
        // and the callback has not been called.
        EXPECT_EQ(window.conflictRequest(), request);
        EXPECT_EQ(answered.calls, 0);
        answers[i]->click();
    }
    // The third click delivers all decisions in a single call and takes the request off the
    // window.
    ASSERT_EQ(answered.calls, 1);
    ASSERT_TRUE(answered.resolution);
    EXPECT_EQ(answered.resolution->decisions.at("/src/a"), ConflictChoice::skip);
    EXPECT_EQ(answered.resolution->decisions.at("/src/b"), ConflictChoice::replace);
    EXPECT_EQ(answered.resolution->decisions.at("/src/c"), ConflictChoice::keepBoth);
    EXPECT_EQ(window.conflictRequest(), nullptr);
}

TEST(ConflictSheet, ApplyToAllStopAndDismissal) {
    BrowserState window;
    {  // The switch answers the rest at once; merge narrows per pair.
        Answered answered;
        auto request = makeRequest({fileConflict("a", true, true), fileConflict("b"), fileConflict("c", true, true)}, answered);
        window.setConflictRequest(request);
        FileConflictSheet sheet(window.taskSheets(), request, nullptr);
        // Answered before the switch is on, so it concerns a alone; the later answer for the rest
        // must not overwrite it.
        sheet.skipButton()->click();
        sheet.applyToAllSwitch()->setChecked(true);
        // With the switch on, this one click settles b and c and ends the request without showing
        // c.
        sheet.keepBothButton()->click();
        ASSERT_TRUE(answered.resolution);
        EXPECT_EQ(answered.resolution->decisions.at("/src/a"), ConflictChoice::skip);
        EXPECT_EQ(answered.resolution->decisions.at("/src/c"), ConflictChoice::keepBoth);
        EXPECT_EQ(window.conflictRequest(), nullptr);
    }
    {  // "停止": nothing is done.
        Answered answered;
        auto request = makeRequest({fileConflict("a"), fileConflict("b")}, answered);
        window.setConflictRequest(request);
        FileConflictSheet sheet(window.taskSheets(), request, nullptr);
        // Stopping gives an empty resolution, not a set of skips, and does so at once although b
        // was never shown.
        sheet.stopButton()->click();
        EXPECT_EQ(answered.calls, 1);
        EXPECT_FALSE(answered.resolution);
        EXPECT_EQ(window.conflictRequest(), nullptr);
    }
    {  // Closed without an answer: stopped; a newer request of the window stays.
        Answered answered, newer;
        auto request = makeRequest({fileConflict("a")}, answered);
        auto other = makeRequest({fileConflict("z")}, newer);
        window.setConflictRequest(request);
        // Held by pointer so that closing and destroying can be checked separately.
        auto sheet = std::make_unique<FileConflictSheet>(window.taskSheets(), request, nullptr);
        sheet->show();
        EXPECT_TRUE(request->presented);
        // The window moves on to another request while the old sheet is still open. Closing that
        // sheet may clear the window's request only if it is its own, so other has to stay.
        window.setConflictRequest(other);
        sheet->close();
        EXPECT_EQ(answered.calls, 1);
        EXPECT_FALSE(answered.resolution);
        EXPECT_EQ(window.conflictRequest(), other);
        // The close has already answered, so destroying the sheet must not call back a second
        // time.
        sheet.reset();
        EXPECT_EQ(answered.calls, 1);
        EXPECT_EQ(newer.calls, 0);
    }
}

TEST(ConflictSheet, EscapeSkipsAndReturnKeepsBoth) {
    BrowserState window;
    Answered answered;
    auto request = makeRequest({fileConflict("a"), fileConflict("b"), fileConflict("c")}, answered);
    window.setConflictRequest(request);
    FileConflictSheet sheet(window.taskSheets(), request, nullptr);
    sheet.show();
    sheet.replaceButton()->setFocus();  // Return still answers "保留两者"
    // In a plain QDialog, Escape closes the dialog. Here it answers "skip" for the present
    // conflict, and the sheet stays up for the next one.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The last conflict is answered by key as well, which completes the request; the three
    // decisions below follow the order of the keys.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    ASSERT_TRUE(answered.resolution);
    EXPECT_EQ(answered.resolution->decisions.at("/src/a"), ConflictChoice::skip);
    EXPECT_EQ(answered.resolution->decisions.at("/src/b"), ConflictChoice::keepBoth);
    EXPECT_EQ(answered.resolution->decisions.at("/src/c"), ConflictChoice::skip);
}

// A transfer's question through askConflicts and the window's host: shown,
// kept from the watchdog, answered; and stopped when the window closes.
TEST(ConflictSheet, AskedShownAndAnsweredThroughTheHost) {
    // A centre of the test's own, handed to install(), so the host registration checked below does
    // not involve the shared one.
    FileTaskCenter centre;
    BrowserState window;
    // Shortened so that the 300 ms wait further down clearly runs past it.
    window.taskSheets().watchdogDelay = 150;
    const std::shared_ptr<WindowTaskHost> taskHost = WindowTaskHost::of(window);
    QWidget top;
    top.resize(800, 500);
    FileTaskSheetHost* host = FileTaskSheetHost::install(&top, window.taskSheets(), taskHost, {}, &centre);
    top.show();
    EXPECT_TRUE(centre.isHost(taskHost.get()));

    Answered answered;
    askConflicts(taskHost, {fileConflict("a")}, TransferMode::copy, [&](std::optional<ConflictResolution> r) {
        ++answered.calls;
        answered.resolution = std::move(r);
    });
    // The sheet is up as soon as askConflicts() returns, with no event loop in between. The cast
    // gives null for another kind of dialog as well as for none.
    auto* sheet = qobject_cast<FileConflictSheet*>(host->dialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::qWait(300);  // past the watchdog
    // A question that is on screen may wait for the user as long as it takes; the elapsed delay
    // must not answer it.
    EXPECT_EQ(answered.calls, 0);
    sheet->keepBothButton()->click();
    ASSERT_EQ(answered.calls, 1);
    ASSERT_TRUE(answered.resolution);
    // The host lets go of the dialog as part of the answer, so the next question can be shown
    // straight away.
    EXPECT_EQ(host->dialog(), nullptr);

    Answered second;
    askConflicts(taskHost, {fileConflict("b")}, TransferMode::move, [&](std::optional<ConflictResolution> r) {
        ++second.calls;
        second.resolution = std::move(r);
    });
    ASSERT_NE(host->dialog(), nullptr);
    // Closing the window with a question open counts as stopping: the callback runs once with no
    // resolution, the status line says so, and the host leaves the centre so that no further
    // question is sent to a closed window.
    top.close();
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(second.resolution);
    EXPECT_EQ(window.status(), QStringLiteral("已停止，没有改动任何文件"));
    EXPECT_EQ(window.conflictRequest(), nullptr);
    EXPECT_FALSE(centre.isHost(taskHost.get()));
    // Lets events still queued by the close run while the window, the centre and the answers they
    // may refer to exist.
    QTest::qWait(20);
}
