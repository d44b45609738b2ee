// SPDX-License-Identifier: GPL-3.0-or-later
// Store: loading, writing, the per-folder view memory and the recents.
// The favourite and sidebar operations are in storefavorites.cpp.
#include "browser/store.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>

#include "brindlex/paths.h"
#include "browser/pathutil.h"
#include "browser/storecoding.h"
#include "browser/storewriter.h"
#include "platform/fs.h"

namespace brindlex {

namespace {

// A failed read becomes nullopt, which load() handles like a file that is not there.
std::optional<std::string> readText(const std::filesystem::path& file) {
    std::string out;
    if (!platform::readFile(file, out, 64ull * 1024 * 1024).ok()) return std::nullopt;
    return out;
}

}  // namespace

Store& Store::shared() {
    // Built by the first call and destroyed at process exit, where the destructor still waits for
    // queued writes.
    static Store store(BrindlexPaths::base());
    return store;
}

Store::Store(std::filesystem::path dir, std::optional<QStringList> defaultFavorites, QObject* parent)
    : QObject(parent), dir_(std::move(dir)), writer_(std::make_unique<StoreWriter>()) {
    // Runs in the constructor body, when writer_ already exists, because load() may end in
    // saveFavorites(), which submits to it.
    load(defaultFavorites);
}

Store::~Store() { drain(); }

void Store::load(const std::optional<QStringList>& defaults) {
    (void)platform::mkdirs(dir_, 0777);  // a failure is ignored
    // Temporaries of writes whose process was killed before it could rename
    // them (ours, the registry's, the plans'); only those from before this
    // process began, so a write running in another program is left alone.
    const auto started = platform::processStartTime() - std::chrono::seconds(2);
    platform::removeStaleTemporaries(dir_, started);
    platform::removeStaleTemporaries(dir_ / "plans", started);

    // This and the next three blocks assign the members directly, so loading emits no signals.
    // Text that does not decode leaves the member empty, and one bad file does not affect the
    // others.
    if (auto t = readText(fileURL(QStringLiteral("recents.json"))))
        if (auto v = StoreCoding::decodeRecents(*t)) recents_ = *v;
    if (auto t = readText(fileURL(QStringLiteral("folderviews.json"))))
        if (auto v = StoreCoding::decodeFolderViews(*t)) folderViews_ = *v;
    if (auto t = readText(fileURL(QStringLiteral("session.json"))))
        if (auto v = StoreCoding::decodeSession(*t)) session_ = *v;
    if (auto t = readText(fileURL(QStringLiteral("sidebar.json"))))
        if (auto v = StoreCoding::decodeSidebarPrefs(*t)) collapsed_ = QSet<QString>(v->collapsed.begin(), v->collapsed.end());

    std::optional<Store::FavoritesFile> fav;
    if (auto t = readText(fileURL(QStringLiteral("favorites.json")))) fav = StoreCoding::decodeFavorites(*t);
    // A file with an empty "items" list still counts as loaded, so favourites that were all
    // removed do not come back as defaults.
    if (fav) {
        favorites_ = fav->items;
        return;
    }
    // Rebuilds the list with the defaults first, then the pins not yet in it: defaults A, B and
    // pins B, C give A, B, C.
    QStringList list = defaults ? *defaults : defaultFavorites();
    QStringList pins;
    if (auto t = readText(fileURL(QStringLiteral("pins.json"))))
        if (auto v = StoreCoding::decodePins(*t)) pins = *v;
    for (const QString& p : pins)
        if (!list.contains(p)) list.append(p);
    favorites_ = list;
    // Saved at once, so that the next start finds "favorites.json" and does not merge the pins
    // again.
    saveFavorites();
}

// ---- properties ----

void Store::setRecents(QList<Recent> value) {
    // Like the other setters here, this changes memory only; saving is a separate call, as in
    // recordVisit().
    recents_ = std::move(value);
    emit recentsChanged();
}

void Store::setFavorites(QStringList value) {
    if (value == favorites_) return;
    favorites_ = std::move(value);
    emit favoritesChanged();
}

void Store::setSession(std::optional<Session> value) {
    session_ = std::move(value);
    emit sessionChanged();
}

void Store::setCollapsedSidebarSections(QSet<QString> value) {
    if (value == collapsed_) return;
    collapsed_ = std::move(value);
    emit collapsedSidebarSectionsChanged();
}

// ---- writing ----

std::filesystem::path Store::fileURL(const QString& name) const { return dir_ / QFile::encodeName(name).toStdString(); }

void Store::writeInBackground(const QString& name, std::string bytes) { writer_->submit(fileURL(name), std::move(bytes)); }

void Store::writeNow(const QString& name, std::string bytes) {
    std::filesystem::path file = fileURL(name);
    // The ticket stands for this one submission, so the wait below is for this file only and not
    // for other queued writes, as drain() would be. The calling thread blocks meanwhile.
    std::uint64_t ticket = writer_->submit(file, std::move(bytes));
    writer_->waitFor(file, ticket);
}

void Store::write(const QList<Recent>& value, const QString& name) { writeInBackground(name, StoreCoding::encode(value)); }

void Store::write(const QHash<QString, FView>& value, const QString& name) {
    writeInBackground(name, StoreCoding::encode(value));
}

void Store::write(const Session& value, const QString& name) { writeInBackground(name, StoreCoding::encode(value)); }

void Store::drain() { writer_->drain(); }

void Store::saveFavorites() {
    writeNow(QStringLiteral("favorites.json"), StoreCoding::encode(FavoritesFile{favorites_}));
}

// ---- clock ----

void Store::setClock(Clock clock) { clock_ = std::move(clock); }

Date Store::now() const { return clock_ ? clock_() : std::chrono::system_clock::now(); }

// ---- per-folder view memory ----

std::optional<Store::FView> Store::folderView(const QByteArray& folder) const {
    auto it = folderViews_.constFind(pathText(folder));
    if (it == folderViews_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> Store::folderViewMode(const QByteArray& folder) const {
    auto v = folderView(folder);
    // The result is nullopt both for a folder without an entry and for an entry that holds only a
    // sort.
    return v ? v->viewMode : std::nullopt;
}

void Store::setFolderSort(const QString& sortKey, bool ascending, const QByteArray& folder) {
    const QString key = pathText(folder);
    FView entry;
    entry.sortKey = sortKey;
    entry.asc = ascending;
    entry.last = now();
    auto it = folderViews_.constFind(key);
    // insert() replaces the whole entry, so the view mode has to be carried over, and read before
    // the insert, which may invalidate the iterator.
    if (it != folderViews_.constEnd()) entry.viewMode = it->viewMode;
    folderViews_.insert(key, entry);
    saveFolderViews();
}

void Store::setFolderViewMode(const QString& viewMode, const QByteArray& folder) {
    const QString key = pathText(folder);
    auto it = folderViews_.constFind(key);
    // Returning here also leaves `last` alone, so choosing the same mode again does not make the
    // entry newer for the trimming in saveFolderViews().
    if (it != folderViews_.constEnd() && it->viewMode && *it->viewMode == viewMode) return;
    FView entry;
    if (it != folderViews_.constEnd()) {
        entry.sortKey = it->sortKey;
        entry.asc = it->asc;
    }
    entry.last = now();
    entry.viewMode = viewMode;
    folderViews_.insert(key, entry);
    saveFolderViews();
}

void Store::saveFolderViews() {
    // Cutting down to 500 rather than 600 means that after a trim 101 more folders must be added
    // before the next sort. Entries are ranked by `last` alone; which of several with equal times
    // survive is not defined.
    if (folderViews_.size() > kFolderViewsLimit) {
        QList<QPair<QString, FView>> all;
        all.reserve(folderViews_.size());
        for (auto it = folderViews_.constBegin(); it != folderViews_.constEnd(); ++it) all.append({it.key(), it.value()});
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second.last > b.second.last; });
        all.resize(kFolderViewsKept);
        QHash<QString, FView> kept;
        kept.reserve(kFolderViewsKept);
        for (const auto& [k, v] : all) kept.insert(k, v);
        folderViews_ = std::move(kept);
    }
    write(folderViews_, QStringLiteral("folderviews.json"));
}

// ---- recents ----

bool recentRanksBefore(const Store::Recent& a, const Store::Recent& b, Date now) {
    auto score = [now](const Store::Recent& r) {
        // The score halves every 30 days: 8 hits last visited 60 days ago give 8 x 2^-2 = 2 and
        // rank behind 3 hits from today, which give 3.
        double days = std::chrono::duration<double>(now - r.last).count() / 86400.0;
        // Without this a date ahead of the clock would raise the score above the number of hits.
        if (days < 0) days = 0;
        return static_cast<double>(r.hits) * std::pow(2.0, days / -30.0);
    };
    return score(a) > score(b);
}

bool recentRanksBefore(const Store::Recent& a, const Store::Recent& b) {
    // Reads the system clock at each call and ignores Store::setClock(). In a sort the scores
    // would shift between comparisons, so pass a fixed instant there.
    return recentRanksBefore(a, b, std::chrono::system_clock::now());
}

void Store::recordVisit(const QByteArray& folder) {
    const QString path = pathText(folder);
    if (path == QDir::homePath()) return;
    const Date t = now();
    // Works on a copy, so observers see one change with the finished list.
    QList<Recent> list = recents_;
    auto it = std::find_if(list.begin(), list.end(), [&](const Recent& r) { return r.path == path; });
    if (it != list.end()) {
        // A known folder is updated in place; the list is put in ranking order only when it is
        // trimmed.
        it->hits += 1;
        it->last = t;
    } else {
        list.append(Recent{path, t, 1});
    }
    if (list.size() > kRecentsLimit) {
        // A folder visited for the first time scores 1 and stands last. The sort is stable, so if
        // the 300 others all score 1 or more, the new one is the one dropped.
        std::stable_sort(list.begin(), list.end(),
                         [t](const Recent& a, const Recent& b) { return recentRanksBefore(a, b, t); });
        list.resize(kRecentsLimit);
    }
    setRecents(std::move(list));
    // `list` has been moved from by now, so the bytes are taken from recents_.
    write(recents_, QStringLiteral("recents.json"));
}

}  // namespace brindlex
