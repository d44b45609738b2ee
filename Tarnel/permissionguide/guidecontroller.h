// SPDX-License-Identifier: GPL-3.0-or-later
// PermissionGuideController: leads the user through one permission at a
// time per kind. Asked for a kind, it answers at once when the check says
// granted; otherwise it opens a guide panel, polls each second until the
// grant is seen (or the user skips) and runs the callers' handlers in the
// order of their calls. Asking again while a kind's panel is open only adds
// handlers and brings the panel to the front.
//
// Linux has no system request and no settings pane for these kinds:
// requestPermission does nothing and openSettingsPane runs nothing and
// answers "" with its FAILED log line. The live check runs on a worker and
// answers through a queued call; the poll is a 1 s timer. What the
// controller drives (the panel, the timers, the checks, the window it would
// follow) is injected, so that it runs headless; a build without a panel
// ends a guide it cannot show as skipped. Main thread; show() from any
// thread is handed to it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QRectF>
#include <QString>

#include "permissionguide/permissionchecks.h"

namespace brindlex {

enum class GuideStatus { waiting, dropped, dropMissed, granted };

// What the controller needs of a panel.
class GuidePanel {
public:
    virtual ~GuidePanel() = default;
    virtual GuideStatus status() const = 0;
    virtual void setStatus(GuideStatus status) = 0;
    // To the front without activating the application.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void place(const std::optional<QRectF>& settingsWindow) = 0;
    virtual bool follow(const std::optional<QRectF>& settingsWindow) = 0;
    virtual QByteArray dragBundlePath() const = 0;

    std::function<void()> onSkip, onReopen, onReveal, onDragStarted;
    // The drop action's value; 0: dropped nowhere.
    std::function<void(int operation)> onDragEnded;
};

// Timers, so that a test runs the clock by hand.
class GuideClock {
public:
    virtual ~GuideClock() = default;
    // Runs `tick` every `interval` until stop(id).
    virtual int every(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop(int id) = 0;
    virtual void after(std::chrono::milliseconds delay, std::function<void()> run) = 0;
};

class PermissionGuideController : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    using PanelFactory = std::function<std::unique_ptr<GuidePanel>(PermissionKind kind, const QString& reason)>;
    // Runs the live check somewhere else; `done` is called on the main thread.
    using LiveRunner = std::function<void(PermissionKind, std::function<void(std::optional<bool>)> done)>;

    static PermissionGuideController& shared();
    explicit PermissionGuideController(QObject* parent = nullptr);
    ~PermissionGuideController() override;

    void show(PermissionKind kind, const QString& reason, Handler onGranted, Handler onSkipped = {});

    std::chrono::milliseconds closeDelay{1000};
    std::function<bool(PermissionKind)> checkProvider = defaultPermissionCheck;
    LiveRunner liveRunner;                               // default: a worker thread
    PanelFactory panelFactory;                           // none: no panel in this build
    std::function<std::optional<QRectF>()> settingsWindowFrame = [] { return std::optional<QRectF>(); };
    std::function<bool(const QByteArray&)> reveal = [](const QByteArray&) { return false; };
    void setClock(std::unique_ptr<GuideClock> clock);

    static void requestPermission(PermissionKind kind);
    static QString openSettingsPane(PermissionKind kind);

    // Seen from outside, for tests and the state dump.
    bool isOpen(PermissionKind kind) const;
    GuidePanel* panel(PermissionKind kind) const;
    int ticks(PermissionKind kind) const;
    // One poll of a kind's guide, as its timer runs it.
    void poll(PermissionKind kind);

private:
    struct Session;
    void poll(const std::shared_ptr<Session>& s);
    void startLive(const std::shared_ptr<Session>& s, bool hint);
    void markGranted(const std::shared_ptr<Session>& s);
    void close(const std::shared_ptr<Session>& s, const char* reason);
    void skip(const std::shared_ptr<Session>& s);

    std::map<PermissionKind, std::shared_ptr<Session>> sessions_;
    std::unique_ptr<GuideClock> clock_;
};

}  // namespace brindlex
