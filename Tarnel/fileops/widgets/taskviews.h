// SPDX-License-Identifier: GPL-3.0-or-later
// The running file tasks in a window: the status bar's indicator (the first
// shown task's line and bar, with the count when there are more), the list
// it opens in a popup (a row per task with its own cancel button, and one
// that cancels them all), and the progress bar both draw. They read the task
// centre and follow its signals; apart from whether the list is open they
// keep no state. Main thread.
#pragma once

#include <optional>

#include <QFrame>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QUuid>
#include <QWidget>

#include "fileops/filetaskcenter.h"

class QLabel;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace brindlex {

// The completed share of a task: by bytes when their total is known, else
// by items, capped at 1; nothing when neither total is known.
std::optional<double> taskFraction(const FileTaskProgress& progress);

// One task's progress: determinate with a share, indeterminate without.
class FileTaskBar : public QProgressBar {
    Q_OBJECT
public:
    explicit FileTaskBar(QWidget* parent = nullptr);
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }

private:
    std::optional<double> fraction_;
};

// One row of the task list.
class FileTaskRow : public QWidget {
    Q_OBJECT
public:
    FileTaskRow(FileTaskPtr task, QWidget* parent = nullptr);
    const FileTaskPtr& task() const { return task_; }
    QString titleText() const;
    QString currentNameText() const;  // "" when hidden
    QString sizeText() const;         // "" when hidden
    FileTaskBar* bar() const { return bar_; }
    QToolButton* cancelButton() const { return cancel_; }

private:
    void refresh();
    FileTaskPtr task_;
    QLabel* title_;
    QLabel* name_;
    FileTaskBar* bar_;
    QLabel* size_;
    QToolButton* cancel_;
};

// Every task of the centre, also those not shown yet, in the order they
// started.
class FileTaskListView : public QWidget {
    Q_OBJECT
public:
    explicit FileTaskListView(QWidget* parent = nullptr, FileTaskCenter* centre = nullptr);
    QList<FileTaskRow*> rows() const;
    QPushButton* cancelAllButton() const { return cancelAll_; }
    bool showsEmptyText() const;

private:
    void rebuild();
    FileTaskCenter* centre_;
    QVBoxLayout* rowsLayout_;
    QLabel* empty_;
    QWidget* footer_;
    QPushButton* cancelAll_;
    QHash<QUuid, FileTaskRow*> rowsById_;
};

// The status bar's indicator; takes no space while no task is shown.
class FileTaskIndicator : public QWidget {
    Q_OBJECT
public:
    explicit FileTaskIndicator(QWidget* parent = nullptr, FileTaskCenter* centre = nullptr);
    ~FileTaskIndicator() override;

    // The visible tasks in order.
    QList<FileTaskPtr> visibleTasks() const;
    QString labelText() const;
    FileTaskBar* bar() const { return bar_; }
    QToolButton* button() const { return button_; }

    bool showList() const { return popup_ && popup_->isVisible(); }
    void setShowList(bool show);
    // The open list, or null.
    FileTaskListView* list() const;

private:
    void watchTasks();
    void refresh();
    FileTaskCenter* centre_;
    QToolButton* button_;
    QLabel* text_;
    FileTaskBar* bar_;
    QPointer<QFrame> popup_;
    QList<QMetaObject::Connection> taskConnections_;
};

}  // namespace brindlex
