// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate: the launch steps, the main windows, the tray
// item, activation and reopening, the quit flow and the shutdown steps, the
// reveal and open requests from the session bus and from later processes,
// and the termination signals. One instance, on the main thread.
#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class QWidget;

namespace platform {
class FileManager1Service;
class TrayItem;
}

namespace brindlex {

class MainWindow;
class StateDump;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;
    static AppDelegate* instance();

    // The launch steps; `paths` are the request of our own command line (a
    // window opens either way).
    void launch(const QList<QByteArray>& paths);
    // Starts serving later processes on the instance socket (its descriptor).
    void serveInstanceSocket(int listenFd);

    // Windows
    static MainWindow* openWindow();
    static QList<MainWindow*> windows();
    static void showAbout();
    static void showSettings();
    static void checkForUpdates(QWidget* parent);
    // The folder of the onboarding-render developer mode, when set.
    static std::optional<QString> renderDirectory();
    // A window has started: the state dump is due, and the local model warms
    // up in the background when a model file is installed.
    static void windowStarted(MainWindow* window);
    static void warmLocalModel();
    void connectModelDownload();
    // Whether a window may close now: the last window without a tray item
    // runs the quit flow first ("不退出" keeps it open).
    static bool windowMayClose(MainWindow* window);

    // The reopen rule: a visible window is raised, a minimised one restored,
    // else a new window opens.
    void reopen();
    // True when a main window is on screen (possibly after restoring one);
    // false when a new one was asked for.
    bool bringMainWindowForward();

    // Quitting: the interactive flow, then the shutdown steps.
    static void requestQuit();
    // The shutdown steps; ends the process with status 0.
    [[noreturn]] void shutdown();
    // A termination signal: tasks cancelled (at most 3 s), then shutdown.
    [[noreturn]] void terminateFromSignal();
    // The session manager's question before the desktop session ends: saves
    // what the shutdown steps save (the window session, the stores, the undo
    // journal's queue, the defaults) and leaves the program running.
    void commitSessionData();

    // Tray item: shown when the desktop has a tray (else nothing happens).
    void installStatusItem();
    void removeStatusItem();
    bool hasStatusItem() const { return tray_ != nullptr; }
    platform::TrayItem* statusItem() const { return tray_.get(); }
    // The tray item's action: shows the watch agent's popup below the item,
    // or closes it when it shows. Without a tray the main window may offer
    // it from a button.
    void togglePopover();
    // The same from a button of a window: the popup goes below `anchor`
    // (global coordinates).
    void togglePopoverAt(const QRect& anchor);
    QWidget* popover() const { return popover_; }

signals:
    // The tray item came or went.
    void statusItemChanged();

public:

private:
    void onApplicationActive();
    void watchTermination();
    // Saves the session and waits for every store to reach the disk.
    void saveState();
    void renderOnboardingAndExit(const QString& folder);

    QList<QPointer<MainWindow>> windows_;
    std::unique_ptr<platform::TrayItem> tray_;
    QWidget* popover_ = nullptr;
    platform::FileManager1Service* fileManager_ = nullptr;
    QSocketNotifier* instanceNotifier_ = nullptr;
    QSocketNotifier* terminationNotifier_ = nullptr;
    std::unique_ptr<StateDump> dump_;
    QTimer activationDebounce_;
    bool quitting_ = false;
};

bool isMenuBarAgentVisible();

}  // namespace brindlex
