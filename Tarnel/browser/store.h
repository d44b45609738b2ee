// SPDX-License-Identifier: GPL-3.0-or-later
// Store: the small pieces of application state that outlive a run: recently
// visited folders, favourite folders, the last window session, the remembered
// sort and view mode per folder, and the collapsed sidebar sections. One
// observable object shared by the application (Store::shared()), mirroring
// each piece in a JSON file of its own in the base folder (BRINDLEX_HOME).
//
// Files (compact JSON, keys in the order below, dates as seconds since
// 2001-01-01 00:00:00 UTC with a fraction):
//   "recents.json"     [{"path","last","hits"}, ...]
//   "folderviews.json" {"<folder path>": {"sortKey","asc","last"[,"viewMode"]}, ...}
//   "session.json"     {"panes","layout","active"[,"tabs"][,"tabActive"]}
//   "sidebar.json"     {"collapsed": [names sorted]}
//   "favorites.json"   {"items": [paths]}
//   "pins.json"        [paths]; read once at start when favorites.json is
//                      missing or unreadable, never written.
// A file that is missing, not JSON, or has a required key missing or of the
// wrong type counts as absent as a whole. Nothing is ever deleted.
//
// Paths are bytes; in these files (and in the QStrings of recents, favourites
// and folder-view keys) they are held in the lossless path text of
// pathutil.h: a valid UTF-8 path as it is, any other marked and escaped, so a
// folder named with a byte that is not UTF-8 keeps its name. pathBytes()
// turns such a text back into the path.
//
// Writing: every file goes through one serial writer (StoreWriter) that keeps
// the newest bytes per file and replaces each file atomically. Values are
// encoded on the calling thread, so the bytes are a snapshot of the call.
// "recents.json", "folderviews.json" and "session.json" are written in the
// background; "favorites.json" and "sidebar.json" are on disk when their
// operation returns. drain() waits for everything (the shell calls it at
// quit); the destructor drains too. Write failures are ignored.
//
// Threading: a QObject of the main thread; every call comes from there.
// Signals fire only on a real change, except recentsChanged and
// sessionChanged, which fire on every assignment.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "browser/records.h"

namespace brindlex {

class StoreWriter;

// The application-state store (see the file comment).
class Store : public QObject {
    Q_OBJECT
public:
    // One visited folder.
    struct Recent {
        QString path;  // pathText() of the folder's path exactly as navigation passed it
        Date last{};   // the latest visit
        qint64 hits = 1;
        bool operator==(const Recent&) const = default;
    };
    // What is remembered of one folder.
    struct FView {
        QString sortKey;  // raw SortKey, or "" when only a view mode was remembered
        bool asc = true;
        Date last{};      // the latest change of this entry
        std::optional<QString> viewMode;  // raw ViewMode
        bool operator==(const FView&) const = default;
    };
    // One main window's layout (filled by the window's session saving).
    // Folders are the file system's bytes.
    struct Session {
        QList<QByteArray> panes;  // per slot: the folder of its current tab
        QString layout;           // raw PaneLayout
        qint64 active = 0;        // index of the active slot
        std::optional<QList<QList<QByteArray>>> tabs;  // per slot: every tab's folder
        std::optional<QList<qint64>> tabActive;        // per slot: index of its current tab
        bool operator==(const Session&) const = default;
    };
    // The JSON form of "sidebar.json".
    struct SidebarPrefs {
        QStringList collapsed;
    };
    // The JSON form of "favorites.json".
    struct FavoritesFile {
        QStringList items;
    };

    static constexpr int kRecentsLimit = 300;
    static constexpr int kFolderViewsLimit = 600;
    static constexpr int kFolderViewsKept = 500;

    // The one store of the process, over BrindlexPaths::base(), created on
    // first use (from the main thread).
    static Store& shared();

    // Creates `dir` (failure ignored), removes the stale temporaries of
    // killed writers from it and from its "plans", and loads the files. Without
    // `defaultFavorites`, defaultFavorites() supplies the defaults used when
    // "favorites.json" must be rebuilt.
    explicit Store(std::filesystem::path dir, std::optional<QStringList> defaultFavorites = std::nullopt,
                   QObject* parent = nullptr);
    ~Store() override;

    // ---- observed properties ----
    const QList<Recent>& recents() const { return recents_; }
    void setRecents(QList<Recent> value);  // notifies on every assignment
    const QStringList& favorites() const { return favorites_; }
    void setFavorites(QStringList value);  // notifies when the list differs
    const std::optional<Session>& session() const { return session_; }
    void setSession(std::optional<Session> value);  // notifies on every assignment
    const QSet<QString>& collapsedSidebarSections() const { return collapsed_; }
    void setCollapsedSidebarSections(QSet<QString> value);  // notifies when the set differs
    const QHash<QString, FView>& folderViews() const { return folderViews_; }
    const std::filesystem::path& dir() const { return dir_; }

    // ---- writing ----
    // Encodes now and writes `dir/name` in the background.
    void write(const QList<Recent>& value, const QString& name);
    void write(const QHash<QString, FView>& value, const QString& name);
    void write(const Session& value, const QString& name);
    // Waits until every write made so far is on disk.
    void drain();

    // ---- per-folder view memory (keys: the folder's path, unchanged) ----
    std::optional<FView> folderView(const QByteArray& folder) const;
    std::optional<QString> folderViewMode(const QByteArray& folder) const;
    // Replaces the entry (keeping its view mode) and saves, also when only
    // `last` changed.
    void setFolderSort(const QString& sortKey, bool ascending, const QByteArray& folder);
    // Nothing when the entry already has this view mode; else replaces the
    // entry (keeping sort and direction, "" and ascending when new) and saves.
    void setFolderViewMode(const QString& viewMode, const QByteArray& folder);
    // From 601 entries on keeps the 500 newest by `last`; then writes.
    void saveFolderViews();

    // ---- recents ----
    // Counts a visit (the home folder is never recorded), trims to the 300
    // best when 301 are reached, and writes "recents.json".
    void recordVisit(const QByteArray& folder);

    // ---- favourites and sidebar ----
    void saveFavorites();  // on disk when it returns
    // The existing ones among the home folder, the user's desktop, documents
    // and download folders and /usr/share/applications (the system's
    // applications folder), standardised; looked up at every call.
    static QStringList defaultFavorites();
    void addFavorite(const QByteArray& folder);
    void removeFavorite(const QByteArray& folder);
    // Places the folders consecutively at `index` (clamped), moving those
    // already present; writes only when the list changed.
    void insertFavorites(const QList<QByteArray>& folders, qint64 index);
    QList<QByteArray> userFavorites() const;  // favourites that are not defaults
    void clearUserFavorites();                // keeps the defaults, always writes
    QStringList sidebarRecents() const;       // recents not among the favourites, best first
    void setSectionCollapsed(const QString& name, bool collapsed);

    // ---- for tests ----
    using Clock = std::function<Date()>;
    void setClock(Clock clock);
    Date now() const;
    StoreWriter& writer() { return *writer_; }

signals:
    void recentsChanged();
    void favoritesChanged();
    void sessionChanged();
    void collapsedSidebarSectionsChanged();

private:
    std::filesystem::path fileURL(const QString& name) const;
    void writeInBackground(const QString& name, std::string bytes);
    void writeNow(const QString& name, std::string bytes);
    void load(const std::optional<QStringList>& defaults);

    QList<Recent> recents_;
    QStringList favorites_;
    std::optional<Session> session_;
    QHash<QString, FView> folderViews_;
    QSet<QString> collapsed_;
    std::filesystem::path dir_;
    Clock clock_;
    std::unique_ptr<StoreWriter> writer_;
};

// True when `a` ranks before `b` in the recents: its score, hits x 2^(-days/30)
// with days since the last visit (a future visit counts as 0 days), is
// strictly greater. `now` fixes the instant for a whole sort.
bool recentRanksBefore(const Store::Recent& a, const Store::Recent& b, Date now);
bool recentRanksBefore(const Store::Recent& a, const Store::Recent& b);

}  // namespace brindlex
