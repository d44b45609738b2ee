// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/widgets/tasksheets.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/widgets/conflictsheet.h"
#include "fileops/widgets/sheetparts.h"

namespace brindlex {

namespace {
// The pause between clearing a report and starting its retry.
constexpr int retryDelayMs = 350;
constexpr int listMinHeight = 110;
constexpr int listMaxHeight = 280;

}  // namespace

// The conflict comes first, as in currentSheet(). With neither, the id is a null QUuid.
QUuid FileTaskSheet::id() const {
    if (conflict) return conflict->id();
    if (report) return report->id;
    return {};
}

// ---- the report ----

FileTaskReportSheet::FileTaskReportSheet(FileTaskSheets& sheets, std::shared_ptr<const FileTaskReport> report,
                                         QWidget* parent)
    : QDialog(parent), sheets_(&sheets), report_(std::move(report)) {
    QVBoxLayout* column = sheetColumn(this, 500, 12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(warningMark(22, this), 0, Qt::AlignVCenter);
    auto* title = new QLabel(report_ ? report_->title : QString(), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    styleText(title, TextStyle::headline);
    header->addWidget(title, 1);
    column->addLayout(header);

    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(8, 4, 8, 4);
    rowsLayout->setSpacing(0);
    if (report_) {
        for (const FileFailure& f : report_->failures) {
            auto* row = new QWidget(rows);
            auto* lines = new QVBoxLayout(row);
            lines->setContentsMargins(0, 2, 0, 2);
            lines->setSpacing(2);
            auto* name = new ElidedLabel(Qt::ElideMiddle, row);
            name->setFullText(QFile::decodeName(lastComponent(f.url)));
            styleText(name, TextStyle::callout);
            auto* reason = new QLabel(f.reason, row);
            reason->setTextFormat(Qt::PlainText);
            reason->setWordWrap(true);
            reason->setMinimumWidth(1);  // wraps to the list's width, never widens it
            reason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            styleText(reason, TextStyle::caption, TextTone::secondary);
            lines->addWidget(name);
            lines->addWidget(reason);
            rowsLayout->addWidget(row);
        }
    }
    // Takes up the spare height when the rows are fewer than the list's minimum height holds, so
    // they stay at the top.
    rowsLayout->addStretch(1);
    list_ = new QScrollArea(this);
    // Makes the rows follow the width of the view, so the reasons wrap there. Without this, long
    // text would be cut off, as the horizontal bar is switched off.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWidget(rows);
    // As tall as the rows need, between the two bounds; beyond, it scrolls.
    const int inner = 500 - 40 - 2 * list_->frameWidth() - list_->verticalScrollBar()->sizeHint().width();
    // The reasons wrap, so the height depends on the width and is asked for at the width the rows
    // will have. With a frame of 1 and a scroll bar of 14, that is 500 - 40 - 2 - 14 = 444.
    const int wanted = rowsLayout->hasHeightForWidth() ? rowsLayout->heightForWidth(inner) : rows->sizeHint().height();
    // A wanted height of 60 is raised to 110, and one of 400 is cut to 280 and scrolls.
    list_->setFixedHeight(std::clamp(wanted + 2 * list_->frameWidth(), listMinHeight, listMaxHeight));
    column->addWidget(list_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (report_ && report_->retry) {
        retry_ = new QPushButton(Lq("重试失败项"), this);
        retry_->setAutoDefault(false);
        buttons->addWidget(retry_);
        connect(retry_, &QPushButton::clicked, this, [this] {
            // Copied before the report is cleared, because clearing closes this sheet and the call
            // runs after the sheet may be gone. For the same reason the timer's context is the
            // application and not the sheet.
            auto action = report_->retry;
            if (sheets_) sheets_->setTaskReport(nullptr);
            QTimer::singleShot(retryDelayMs, QCoreApplication::instance(), [action] { action(); });
        });
    }
    ok_ = new QPushButton(Lq("好"), this);
    ok_->setAutoDefault(true);
    ok_->setDefault(true);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The button only clears the model; the host sees the change and closes the sheet.
        if (sheets_) sheets_->setTaskReport(nullptr);
    });
}

// ---- the host ----

FileTaskSheetHost* FileTaskSheetHost::install(QWidget* window, FileTaskSheets& sheets, TaskHostPtr taskHost,
                                              SheetIconLookup icons, FileTaskCenter* centre) {
    // One host per window, or each sheet would show twice.
    if (auto* existing = window->findChild<FileTaskSheetHost*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    // The host becomes a child of the window, which owns it and lets the search above find it next
    // time.
    return new FileTaskSheetHost(window, sheets, std::move(taskHost), std::move(icons),
                                 centre ? *centre : FileTaskCenter::shared());
}

FileTaskSheetHost::FileTaskSheetHost(QWidget* window, FileTaskSheets& sheets, TaskHostPtr taskHost,
                                     SheetIconLookup icons, FileTaskCenter& centre)
    : QObject(window), window_(window), state_(&sheets), taskHost_(std::move(taskHost)), icons_(std::move(icons)),
      centre_(centre) {
    window->installEventFilter(this);
    connect(&sheets, &FileTaskSheets::conflictRequestChanged, this, &FileTaskSheetHost::follow);
    connect(&sheets, &FileTaskSheets::taskReportChanged, this, &FileTaskSheetHost::follow);
    connect(&sheets, &QObject::destroyed, this, [this] {
        // The model is already gone here, so present() closes the open dialog and returns without
        // showing another. The host has nothing left to follow and deletes itself once control is
        // back in the event loop.
        present({});
        deleteLater();
    });
    // A window that is already visible sends no further show event, so its state is taken over
    // here.
    if (window->isVisible()) setOnScreen(true);
}

FileTaskSheet FileTaskSheetHost::currentSheet() const {
    if (!state_) return {};
    // A conflict goes before a report, since a transfer is waiting for its answer. The report
    // stays in the model and follows when the request has been cleared.
    if (state_->conflictRequest()) return {state_->conflictRequest(), nullptr};
    if (state_->taskReport()) return {nullptr, state_->taskReport()};
    return {};
}

bool FileTaskSheetHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        // A minimised window stays a host; only showing and closing count.
        if (event->type() == QEvent::Show) setOnScreen(true);
        else if (event->type() == QEvent::Hide && !event->spontaneous()) setOnScreen(false);
    }
    // The filter only watches; the events still reach the window.
    return QObject::eventFilter(watched, event);
}

void FileTaskSheetHost::setOnScreen(bool on) {
    // Repeated show or hide events stop here, so each addHost() is matched by at most one
    // removeHost().
    if (on == onScreen_) return;
    // Set before the rest, because follow() does nothing while it is false. When hiding, that
    // keeps a closing conflict sheet from bringing up the next one.
    onScreen_ = on;
    if (on) {
        if (taskHost_) centre_.addHost(taskHost_);
        follow();
    } else {
        if (taskHost_) centre_.removeHost(taskHost_.get());
        // A conflict sheet stops its request as it goes; a report stays in
        // the model and shows again with the window.
        present({});
    }
}

void FileTaskSheetHost::follow() {
    if (!onScreen_) return;
    const FileTaskSheet now = currentSheet();
    // The same sheet is not opened twice. If it should be showing but has no dialog, it is
    // presented again.
    if (now == presented_ && (now.isNone() || dialog_)) return;
    present(now);
}

void FileTaskSheetHost::present(const FileTaskSheet& sheet) {
    if (QDialog* old = dialog_) {
        // Cleared before closing, since closing a conflict sheet can change the model and lead
        // back through follow(); that nested call must not find the old dialog. The flag tells
        // dismissed() that the close came from here.
        dialog_ = nullptr;
        closingForModel_ = true;
        old->close();
        closingForModel_ = false;
    }
    // Closing a conflict sheet may have cleared its request and presented
    // what follows already.
    if (dialog_ || !state_) return;
    presented_ = sheet;
    // Nothing to show, or the window is hidden: presented_ is emptied, so that the sheet counts as
    // new when the window returns.
    if (sheet.isNone() || !onScreen_) {
        presented_ = {};
        return;
    }
    QDialog* d = sheet.conflict ? static_cast<QDialog*>(new FileConflictSheet(*state_, sheet.conflict, window_, icons_))
                                : new FileTaskReportSheet(*state_, sheet.report, window_);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is passed along so that dismissed() can tell the current one from an earlier one.
    connect(d, &QDialog::finished, this, [this, d] { dismissed(d); });
    dialog_ = d;
    // open() returns at once, unlike exec(), so the model can go on changing while the sheet is
    // up.
    d->open();
}

void FileTaskSheetHost::dismissed(QDialog* dialog) {
    if (closingForModel_ || dialog != dialog_) return;
    // The sheet went without the model asking (Escape, the window manager).
    dialog_ = nullptr;
    const FileTaskSheet was = presented_;
    // Emptied before the report is cleared below, so the follow() which that triggers finds
    // nothing to present or close.
    presented_ = {};
    // Compared by id, so that a newer report that has taken the place of the dismissed one is kept
    // and shown.
    if (was.report && state_ && state_->taskReport() && state_->taskReport()->id == was.report->id)
        state_->setTaskReport(nullptr);
    // Deferred, because a conflict sheet emits finished before its done() has stopped and cleared
    // the request. Following at once would find that request still set and open it again.
    QTimer::singleShot(0, this, &FileTaskSheetHost::follow);
}

}  // namespace brindlex
