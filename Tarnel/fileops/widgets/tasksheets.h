// SPDX-License-Identifier: GPL-3.0-or-later
// How a main window presents what its file tasks need a window for: the
// conflict question of a transfer and the report of a task that had
// failures. Task owners never show these themselves; they store them in the
// window's FileTaskSheets (conflictRequest, taskReport) through its task
// host, and the window's FileTaskSheetHost shows the one that applies, a
// conflict before a report, as a window-modal sheet. While the window is on
// screen the host also registers its task host with the task centre as a
// window that can show sheets.
// Main thread.
#pragma once

#include <memory>
#include <variant>

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include "fileops/taskhost.h"
#include "fileops/tasksheetstate.h"
#include "fileops/widgets/conflictsheet.h"

class QPushButton;
class QScrollArea;

namespace brindlex {

class ConflictRequest;
class FileTaskCenter;
struct FileTaskReport;

// The sheet a window shows for its file tasks: none, a conflict question
// or a report. Two sheets are the same sheet when their ids are equal.
struct FileTaskSheet {
    std::shared_ptr<ConflictRequest> conflict;
    std::shared_ptr<const FileTaskReport> report;
    bool isNone() const { return !conflict && !report; }
    QUuid id() const;
    bool operator==(const FileTaskSheet& other) const { return id() == other.id(); }
};

// The list of failed items with "好" and, when the task's owner offers it,
// "重试失败项", which closes the sheet and retries 0.35 s later.
class FileTaskReportSheet : public QDialog {
    Q_OBJECT
public:
    FileTaskReportSheet(FileTaskSheets& sheets, std::shared_ptr<const FileTaskReport> report, QWidget* parent);
    const std::shared_ptr<const FileTaskReport>& report() const { return report_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* retryButton() const { return retry_; }  // null without a retry
    QScrollArea* failureList() const { return list_; }

private:
    QPointer<FileTaskSheets> sheets_;
    std::shared_ptr<const FileTaskReport> report_;
    QPushButton* ok_ = nullptr;
    QPushButton* retry_ = nullptr;
    QScrollArea* list_ = nullptr;
};

class FileTaskSheetHost : public QObject {
    Q_OBJECT
public:
    // Installs the host on a main window over its sheets' model; the host
    // lives as long as the window (or the model, whichever goes first). A
    // window has one host: installing again returns it. `taskHost` is what
    // the task centre is told can show sheets; `icons` draws the conflict
    // sheet's items.
    static FileTaskSheetHost* install(QWidget* window, FileTaskSheets& sheets, TaskHostPtr taskHost,
                                      SheetIconLookup icons = {}, FileTaskCenter* centre = nullptr);

    // The sheet the window should show now.
    FileTaskSheet currentSheet() const;
    // The sheet on show, and its dialog (null when none).
    const FileTaskSheet& presented() const { return presented_; }
    QDialog* dialog() const { return dialog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FileTaskSheetHost(QWidget* window, FileTaskSheets& sheets, TaskHostPtr taskHost, SheetIconLookup icons,
                      FileTaskCenter& centre);
    void setOnScreen(bool on);
    void follow();
    void present(const FileTaskSheet& sheet);
    void dismissed(QDialog* dialog);

    QWidget* window_;
    QPointer<FileTaskSheets> state_;
    TaskHostPtr taskHost_;
    SheetIconLookup icons_;
    FileTaskCenter& centre_;
    bool onScreen_ = false;
    FileTaskSheet presented_;
    QPointer<QDialog> dialog_;
    bool closingForModel_ = false;
};

}  // namespace brindlex
