// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissionguide/guidecontroller.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "common/mainthread.h"

namespace brindlex {

namespace {

// Runs one guide session per permission kind, from the panel's opening to a grant or a skip. show
// answers at once if the permission is held, joins a session already open, or makes a panel and
// starts a one-second timer; poll then checks until markGranted stops the timer, and after a short
// delay the session closes and its handlers run. sessions_ owns the open sessions, while panel
// callbacks and check results hold weak references, so one that arrives late finds nothing and
// returns.
std::string kindName(PermissionKind kind) { return std::string(permissionKindName(kind)); }

void guideEvent(const std::string& what, PermissionKind kind) { guideLog("permission guide " + what + ": " + kindName(kind)); }

// The owner is both the timers' parent and the context of their callbacks, so nothing fires once
// the owner is gone.
class QtGuideClock : public GuideClock {
public:
    explicit QtGuideClock(QObject* owner) : owner_(owner) {}
    int every(std::chrono::milliseconds interval, std::function<void()> tick) override {
        auto* t = new QTimer(owner_);
        t->setInterval(interval);
        QObject::connect(t, &QTimer::timeout, owner_, std::move(tick));
        t->start();
        // Ids start at 1, so a session's initial timer value of 0 matches no timer.
        timers_[++last_] = t;
        return last_;
    }
    void stop(int id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        // Deleted later because stop can run inside this timer's own tick, by way of poll and
        // markGranted. The QPointer is null if the timer has already gone.
        if (it->second) it->second->deleteLater();
        timers_.erase(it);
    }
    void after(std::chrono::milliseconds delay, std::function<void()> run) override {
        QTimer::singleShot(delay, owner_, std::move(run));
    }

private:
    QObject* owner_;
    std::map<int, QPointer<QTimer>> timers_;
    int last_ = 0;
};

}  // namespace

struct PermissionGuideController::Session {
    PermissionKind kind;
    std::unique_ptr<GuidePanel> panel;
    int timer = 0;
    int tick = 0;
    // Set while a live check is out, so the next tick does not start a second one beside it.
    bool liveInFlight = false;
    bool granted = false;
    bool closed = false;
    std::vector<Handler> grantedHandlers;
    std::vector<Handler> skippedHandlers;
};

// Made on first use and never deleted, which avoids any question of destruction order at exit. The
// thread of the first call becomes the controller's thread.
PermissionGuideController& PermissionGuideController::shared() {
    static auto* controller = new PermissionGuideController;
    return *controller;
}

PermissionGuideController::PermissionGuideController(QObject* parent)
    : QObject(parent), clock_(std::make_unique<QtGuideClock>(this)) {
    liveRunner = [](PermissionKind kind, std::function<void(std::optional<bool>)> done) {
        // The check may take up to the two seconds it is given, so it runs on a pool thread; the
        // answer is posted back because sessions and panels are handled on the main thread.
        QThreadPool::globalInstance()->start([kind, done] {
            auto answer = runLivePermissionCheck(kind, std::chrono::milliseconds(2000));
            postToMain([done, answer] { done(answer); });
        });
    };
}

PermissionGuideController::~PermissionGuideController() = default;

void PermissionGuideController::setClock(std::unique_ptr<GuideClock> clock) { clock_ = std::move(clock); }

void PermissionGuideController::requestPermission(PermissionKind) {}

// Opens nothing here: it logs the failure and returns an empty string.
QString PermissionGuideController::openSettingsPane(PermissionKind kind) {
    guideLog("open settings pane " + kindName(kind) + " -> FAILED (front=false)");
    return {};
}

// A granted session still counts as open until its close delay ends.
bool PermissionGuideController::isOpen(PermissionKind kind) const {
    auto it = sessions_.find(kind);
    return it != sessions_.end() && !it->second->closed;
}

GuidePanel* PermissionGuideController::panel(PermissionKind kind) const {
    auto it = sessions_.find(kind);
    return it == sessions_.end() ? nullptr : it->second->panel.get();
}

int PermissionGuideController::ticks(PermissionKind kind) const {
    auto it = sessions_.find(kind);
    return it == sessions_.end() ? 0 : it->second->tick;
}

void PermissionGuideController::show(PermissionKind kind, const QString& reason, Handler onGranted, Handler onSkipped) {
    // A call from another thread is queued to the controller's own with copies of its arguments,
    // so it returns before the guide appears. The QPointer covers a controller destroyed in
    // between.
    if (QThread::currentThread() != thread()) {
        QPointer<PermissionGuideController> self(this);
        QMetaObject::invokeMethod(
            this, [self, kind, reason, onGranted, onSkipped] {
                if (self) self->show(kind, reason, onGranted, onSkipped);
            },
            Qt::QueuedConnection);
        return;
    }
    // A second request for the same kind gets no second panel: its handlers join the first's and
    // share the outcome. Those added during the close delay still run, as they are collected when
    // it ends.
    if (auto it = sessions_.find(kind); it != sessions_.end() && !it->second->closed) {
        const auto& s = it->second;
        s->grantedHandlers.push_back(std::move(onGranted));
        if (onSkipped) s->skippedHandlers.push_back(std::move(onSkipped));
        s->panel->orderFront();
        guideLog("permission guide already open: " + kindName(kind) + " (brought to front)");
        return;
    }
    // The handler runs inside this call, before show returns, and no session is made.
    if (checkProvider(kind)) {
        if (onGranted) onGranted();
        return;
    }
    requestPermission(kind);
    openSettingsPane(kind);
    std::unique_ptr<GuidePanel> panel = panelFactory ? panelFactory(kind, reason) : nullptr;
    if (!panel) {
        // Nothing to show the guide in: it ends as the user's skip would.
        guideEvent("unavailable", kind);
        if (onSkipped) onSkipped();
        return;
    }
    auto s = std::make_shared<Session>();
    s->kind = kind;
    s->panel = std::move(panel);
    s->grantedHandlers.push_back(std::move(onGranted));
    if (onSkipped) s->skippedHandlers.push_back(std::move(onSkipped));
    sessions_[kind] = s;

    QPointer<PermissionGuideController> self(this);
    // The session owns the panel and the panel owns these callbacks, so a strong reference here
    // would form a cycle that is never freed.
    std::weak_ptr<Session> weak = s;
    GuidePanel* p = s->panel.get();
    p->onSkip = [self, weak] {
        if (auto s = weak.lock(); s && self) self->skip(s);
    };
    p->onReopen = [kind] { openSettingsPane(kind); };
    p->onReveal = [self, weak] {
        auto s = weak.lock();
        if (!s || !self) return;
        const QByteArray path = s->panel->dragBundlePath();
        const bool ok = self->reveal(path);
        guideLog("permission guide reveal: " + path.toStdString() + " -> " + (ok ? "true" : "false"));
    };
    p->onDragStarted = [kind] { guideLog("permission guide drag started: " + kindName(kind)); };
    p->onDragEnded = [weak, kind](int operation) {
        guideLog("permission guide drag ended(op=" + std::to_string(operation) + "): " + kindName(kind));
        auto s = weak.lock();
        // A drag that ends after the grant must not overwrite the granted status.
        if (!s || s->panel->status() == GuideStatus::granted) return;
        s->panel->setStatus(operation != 0 ? GuideStatus::dropped : GuideStatus::dropMissed);
    };
    p->place(settingsWindowFrame());
    p->orderFront();
    guideLog("permission guide shown: " + kindName(kind) + " reason=" + reason.toStdString());
    // Showing the panel reports false at once; a later grant reports true, and a skip reports
    // nothing more.
    if (auto& onResult = PermissionGuideSettings::shared().onResult) onResult(kind, false);
    s->timer = clock_->every(std::chrono::milliseconds(1000), [self, weak] {
        if (auto s = weak.lock(); s && self) self->poll(s);
    });
}

void PermissionGuideController::poll(PermissionKind kind) {
    if (auto it = sessions_.find(kind); it != sessions_.end()) poll(it->second);
}

void PermissionGuideController::poll(const std::shared_ptr<Session>& s) {
    if (s->closed || s->granted) return;
    ++s->tick;
    s->panel->follow(settingsWindowFrame());
    switch (s->kind) {
        case PermissionKind::microphone:
        case PermissionKind::fullDiskAccess:
            if (isPermissionGranted(s->kind)) markGranted(s);
            return;
        // Polling does not detect this kind, so its guide stays until it is skipped.
        case PermissionKind::systemAudioCapture: return;
        case PermissionKind::accessibility:
        case PermissionKind::screenRecording:
        case PermissionKind::inputMonitoring: {
            if (s->liveInFlight) return;
            const bool hint = isPermissionGranted(s->kind);
            // The quick answer is just a hint here. A yes is confirmed live at once; after a no, a
            // live check still runs at ticks 3, 6, 9 and so on, so a grant the hint misses is
            // found.
            if (hint || s->tick % 3 == 0) startLive(s, hint);
            return;
        }
    }
}

void PermissionGuideController::startLive(const std::shared_ptr<Session>& s, bool hint) {
    // Set before the runner is called, so that a runner answering at once still leaves it false.
    s->liveInFlight = true;
    QPointer<PermissionGuideController> self(this);
    std::weak_ptr<Session> weak = s;
    liveRunner(s->kind, [self, weak, hint](std::optional<bool> live) {
        auto s = weak.lock();
        if (!s || !self) return;
        s->liveInFlight = false;
        // A live answer beats the hint: a live no keeps polling even if the hint was yes. With no
        // answer the hint decides.
        if (live.value_or(hint)) self->markGranted(s);
    });
}

void PermissionGuideController::markGranted(const std::shared_ptr<Session>& s) {
    if (s->closed || s->granted) return;
    s->granted = true;
    // Polling ends now, but the panel stays up with its granted status until closeDelay has
    // passed.
    clock_->stop(s->timer);
    s->panel->setStatus(GuideStatus::granted);
    guideEvent("granted", s->kind);
    if (auto& onResult = PermissionGuideSettings::shared().onResult) onResult(s->kind, true);
    // The session is held until the delay ends: a skip meanwhile closes it,
    // and its granted handlers still run.
    QPointer<PermissionGuideController> self(this);
    clock_->after(closeDelay, [self, s] {
        if (!self) return;
        // Taken out and run after the close, so a handler that calls show for this kind meets no
        // old session.
        std::vector<Handler> handlers = std::move(s->grantedHandlers);
        s->grantedHandlers.clear();
        self->close(s, "granted");
        for (auto& h : handlers)
            if (h) h();
    });
}

void PermissionGuideController::close(const std::shared_ptr<Session>& s, const char* reason) {
    if (s->closed) return;
    s->closed = true;
    // After a grant the timer is already stopped; QtGuideClock ignores an id it no longer has.
    clock_->stop(s->timer);
    s->panel->orderOut();
    // The session stays alive for a pending close delay through its own
    // reference; the map lets go of it.
    std::shared_ptr<Session> keep = s;
    // Only this very session is erased, not another one of its kind. s may refer to the map's own
    // entry, which the erase destroys, so the log line below reads from keep.
    if (auto it = sessions_.find(s->kind); it != sessions_.end() && it->second == s) sessions_.erase(it);
    guideEvent(std::string("closed(") + reason + ")", keep->kind);
}

void PermissionGuideController::skip(const std::shared_ptr<Session>& s) {
    if (s->closed) return;
    // Moved out before closing, so the handlers run once, when the session has already left the
    // map.
    std::vector<Handler> handlers = std::move(s->skippedHandlers);
    s->skippedHandlers.clear();
    close(s, "skipped");
    for (auto& h : handlers)
        if (h) h();
}

}  // namespace brindlex
