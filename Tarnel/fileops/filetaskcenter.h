// SPDX-License-Identifier: GPL-3.0-or-later
// The file task centre: every change the application makes to the user's
// files runs through FileTaskCenter::run as a FileTask, each on a worker of
// the "brindlex.filetasks" pool, which has a thread for every task (tasks
// block for minutes, so none waits for another). A task is listed at once,
// shown (`visible`) once it has run for 0.5 s, receives its progress
// coalesced on the main thread, and leaves the list right after its
// completion ran there. The centre also picks the window that presents a
// task's sheets (its hosts, held weakly), feeds the launcher badge with the
// progress of the tasks on show, wakes the idle waiters when the last task
// ends and collects failures for the quit flow. When the application object
// goes, every task still running is cancelled and the pool waits for its
// workers a bounded time, so that none is still inside Qt as Qt's statics
// are destroyed.
//
// Ownership: the centre's list holds a task, the task its control; the
// worker holds work, completion and task until its completion step was
// posted to the main thread; the progress hook and the visibility step hold
// the task weakly. The worker touches the control only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"
#include "fileops/taskhost.h"

class QThreadPool;

namespace brindlex {

class FileTask : public QObject {
    Q_OBJECT
public:
    FileTask(QString title, FileTaskControlPtr control);

    const QUuid& id() const { return id_; }
    const QString& title() const { return title_; }
    const FileTaskControlPtr& control() const { return control_; }

    const FileTaskProgress& progress() const { return progress_; }
    void setProgress(const FileTaskProgress& p);
    bool visible() const { return visible_; }
    void setVisible(bool v);
    bool cancelling() const { return cancelling_; }
    void setCancelling(bool v);

    // Marks the task cancelling and raises the control's flag; the work
    // decides how to stop.
    void cancel();
    // "title · 42%" or "title 3 / 10 · 42%"; the title alone without totals.
    QString progressText() const;

signals:
    void progressChanged();
    void visibleChanged();
    void cancellingChanged();

private:
    QUuid id_;
    QString title_;
    FileTaskControlPtr control_;
    FileTaskProgress progress_;
    bool visible_ = false;
    bool cancelling_ = false;
};

using FileTaskPtr = std::shared_ptr<FileTask>;

// The one-line summary of a progress record under a title.
QString progressText(const QString& title, const FileTaskProgress& p);

class FileTaskCenter : public QObject {
    Q_OBJECT
public:
    static FileTaskCenter& shared();
    FileTaskCenter();
    ~FileTaskCenter() override;

    // Starts `work` on a worker thread of its own; `completion` receives its
    // result on the main thread while the task is still listed.
    template <class R>
    FileTaskPtr run(const QString& title, std::function<R(FileTaskControl&)> work,
                    std::function<void(R)> completion) {
        return start(title, [work = std::move(work), completion = std::move(completion)](FileTaskControl& c) mutable {
            auto result = std::make_shared<R>(work(c));
            return std::function<void()>([completion = std::move(completion), result] { completion(std::move(*result)); });
        });
    }

    const QList<FileTaskPtr>& tasks() const { return tasks_; }
    // Called once, in order, the next time the task list becomes empty.
    void addIdleWaiter(std::function<void()> waiter) { idleWaiters_.push_back(std::move(waiter)); }
    std::size_t idleWaiterCount() const { return idleWaiters_.size(); }

    // Windows able to present task sheets (held weakly).
    void addHost(const TaskHostPtr& host);
    void removeHost(const TaskHost* host);
    bool isHost(const TaskHost* host) const;
    // The window to present a task's sheets: `preferring` when registered,
    // else the active window when registered, else any registered one, else
    // `preferring` itself (which may be gone or none).
    TaskHostPtr host(const TaskHostPtr& preferring) const;

    // The pool of the task workers, also for the short preparations of a
    // task off the main thread (a conflict scan).
    static QThreadPool& pool();
    // Cancels every task still running (the application is going).
    void cancelAll();

    // A list only while the quit flow waits for tasks.
    std::optional<std::vector<FileFailure>> quitFailures;
    void noteFailures(const std::vector<FileFailure>& failures);

    // Receives the progress of the visible tasks; the launcher badge by
    // default. Tests replace it.
    std::function<void(const std::vector<FileTaskProgress>&)> badgeUpdater;
    void refreshDockBadge();

signals:
    void tasksChanged();

private:
    // The worker's body returns the step that the main thread runs.
    FileTaskPtr start(const QString& title, std::function<std::function<void()>(FileTaskControl&)> body);
    void makeVisible(const std::shared_ptr<FileTask>& task);
    void remove(const FileTaskPtr& task);

    QList<FileTaskPtr> tasks_;
    std::vector<std::function<void()>> idleWaiters_;
    std::vector<std::weak_ptr<TaskHost>> hosts_;
};

}  // namespace brindlex
