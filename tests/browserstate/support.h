// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles for the pane and window model: a lister a test can hold and
// release call by call, watchers a test can fire, an in-memory state store,
// a file table with fixed row geometry, and helpers to build items and wait
// for the main thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "browser/records.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/panetable.h"
#include "browserstate/services.h"

namespace bxtest {

using namespace brindlex;

// Processes main-thread events until the predicate holds or the time is up.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Processes main-thread events for a while.
void settle(int ms = 30);

FileItem file(const QByteArray& folder, const QString& name, qint64 size = 0, int ageSeconds = 0);
FileItem folder(const QByteArray& parent, const QString& name);
// The items' names, in order.
QStringList names(const QList<FileItem>& items);
// A listing of plain files of these names in the folder.
DirectoryListing listingOf(const QByteArray& folder, const QStringList& names);
// No listing runs and the pane is not loading.
bool idle(PaneState* pane);
Date secondsAgo(int s);

// A lister whose calls can be held and released one by one. Each call
// returns the listing set for its folder at the moment it is released.
class FakeLister {
public:
    FakeLister();
    ~FakeLister();  // releases every held call
    ListingServices::Lister lister() const;

    void set(const QByteArray& folder, DirectoryListing listing);
    void hold();        // later calls wait for release
    void release(int call);
    void releaseAll();  // and stop holding
    int calls() const;
    QByteArray folderOf(int call) const;
    bool showHiddenOf(int call) const;
    bool waitForCalls(int n, int timeoutMs = 5000) const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

// Watchers that a test fires by hand.
class FakeWatchers {
public:
    ListingServices::WatcherFactory factory();
    int made() const;
    int cancelled() const;
    // Calls the change handler of the newest live watcher of the folder.
    bool fire(const QByteArray& folder);

private:
    struct Entry {
        QByteArray folder;
        std::function<void()> onChange;
        bool cancelled = false;
    };
    struct State {
        std::mutex lock;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

// The app-state store in memory, counting its writes.
class MemoryStateStore : public StateStore {
public:
    std::optional<Store::FView> folderView(const QByteArray& folder) override;
    std::optional<QString> folderViewMode(const QByteArray& folder) override;
    void setFolderSort(const QString& sortKey, bool ascending, const QByteArray& folder) override;
    void setFolderViewMode(const QString& mode, const QByteArray& folder) override;
    void recordVisit(const QByteArray& folder) override;
    std::optional<Store::Session> session() override { return session_; }
    void saveSession(const Store::Session& s) override;

    QHash<QByteArray, Store::FView> views;
    QList<QByteArray> visits;
    std::optional<Store::Session> session_;
    int sortWrites = 0;
    int modeWrites = 0;
    int sessionWrites = 0;
};

// A file table of 20-point rows showing the pane's items.
class FakeTable : public PaneTable {
public:
    explicit FakeTable(PaneState* pane) : pane_(pane) {}
    bool hasCoordinator() const override { return coordinator; }
    PaneState* pane() const override { return pane_; }
    const QList<FileItem>& rows() const override { return rows_; }
    std::optional<int> row(const QByteArray& url) const override;
    QRectF visibleRect() const override { return QRectF(0, top, 300, 200); }
    std::pair<int, int> rowsInRect(const QRectF& r) const override;
    QRectF rectOfRow(int row) const override { return QRectF(0, row * rowHeight, 300, rowHeight); }
    bool hasScrollView() const override { return true; }
    void scrollToY(double y) override { top = y; }

    QList<FileItem> rows_;
    double top = 0;
    bool coordinator = true;
    static constexpr double rowHeight = 20;

private:
    PaneState* pane_;
};

// The status texts a window shows, in order, from the moment this is made.
struct StatusTexts {
    explicit StatusTexts(BrowserState& window);
    QStringList seen;
    QObject context;  // ends the connection with this record
};

// A window wired to the doubles above, on a temporary folder tree.
struct Rig {
    Rig();
    ~Rig();
    QByteArray path(const QString& relative) const;
    QByteArray mkdir(const QString& relative) const;
    std::shared_ptr<ListingServices> listing;
    std::shared_ptr<WindowServices> windowServices;
    FakeLister lister;
    FakeWatchers watchers;
    MemoryStateStore store;
    QHash<QString, bool> defaults;
    QTemporaryDir tmp;
    std::unique_ptr<BrowserState> window;
    // A window with one slot of one tab at the folder (not yet listed).
    PaneState* singlePane(const QByteArray& folder);
    // Makes a window (after changing the services).
    BrowserState& makeWindow();
};

}  // namespace bxtest
