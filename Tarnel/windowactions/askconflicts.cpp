// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/askconflicts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "fileops/conflictrequest.h"

namespace brindlex {

namespace {
// The requests whose transfer still waits: held here until it resumes, so
// a window that goes away before its sheet appeared still leaves the
// request to the watchdog.
std::vector<std::shared_ptr<ConflictRequest>>& waitingRequests() {
    static std::vector<std::shared_ptr<ConflictRequest>> all;
    return all;
}
// Erases on a later turn of the event loop, because the caller is the request's own completion:
// dropping the last owner there could destroy the closure while it still runs. The raw pointer is
// only compared, not dereferenced.
void release(const ConflictRequest* request) {
    QTimer::singleShot(0, QCoreApplication::instance(), [request] {
        auto& all = waitingRequests();
        std::erase_if(all, [request](const auto& r) { return r.get() == request; });
    });
}
}  // namespace

int& conflictWatchdogDelay() {
    // Read when a question is put, so a new value affects later questions and not a timer already
    // running.
    static int delay = 5000;
    return delay;
}

void askConflicts(BrowserState& window, std::vector<FileConflict> conflicts, TransferMode mode,
                  std::function<void(std::optional<ConflictResolution>)> completion) {
    QPointer<BrowserState> weak = &window;
    if (window.conflictRequest()) {
        // Another transfer of this window is asking: look again in 0.15 s.
        QTimer::singleShot(150, &window, [weak, conflicts = std::move(conflicts), mode, completion = std::move(completion)]() mutable {
            if (weak) askConflicts(*weak, std::move(conflicts), mode, std::move(completion));
            else completion(std::nullopt);
        });
        return;
    }
    // The completion needs the request it belongs to, which exists only after make_shared returns,
    // so it captures a slot that is filled afterwards. The slot is weak because a shared pointer
    // in it would make the request own itself.
    auto holder = std::make_shared<std::weak_ptr<ConflictRequest>>();
    auto request = std::make_shared<ConflictRequest>(
        std::move(conflicts), mode, [weak, holder, completion = std::move(completion)](std::optional<ConflictResolution> r) {
            auto req = holder->lock();
            if (req) release(req.get());
            if (!r && weak) {
                bool unshown = req && req->stoppedUnshown;
                weak->setStatus(unshown ? Lq("冲突窗口没能弹出来，已停止，没有改动任何文件")
                                        : Lq("已停止，没有改动任何文件"));
            }
            completion(std::move(r));
        });
    *holder = request;
    waitingRequests().push_back(request);
    window.setConflictRequest(request);
    std::weak_ptr<ConflictRequest> weakRequest = request;
    // Bound to the application and not to the window, so it still fires after the window has
    // closed. A request already answered and released makes the lock fail, and nothing happens.
    QTimer::singleShot(conflictWatchdogDelay(), QCoreApplication::instance(), [weak, weakRequest] {
        auto req = weakRequest.lock();
        if (!req || req->presented) return;
        if (req->waiting()) {
            // Set before finish(), since the completion picks its status text by this flag.
            req->stoppedUnshown = true;
            req->finish(std::nullopt);
        }
        // Another request may have taken the window's place for questions by now; the comparison
        // keeps that one.
        if (weak && weak->conflictRequest() == req) weak->setConflictRequest(nullptr);
    });
}

}  // namespace brindlex
