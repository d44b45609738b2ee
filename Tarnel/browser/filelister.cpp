// SPDX-License-Identifier: GPL-3.0-or-later
// Directory lister over the bulk listing layer.
//
// Each entry becomes a FileItem in the slot of its getdents number, so the
// listing keeps the file system's order even when several threads fill it.
// Per item there are two allocations (the url bytes and the name text); the
// kind text is shared through a per-thread memo in front of the process-wide
// cache, and the fixed words come from L once per listing.
#include "browser/filelister.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>

#include "brindlex/loc.h"
#include "browser/pathutil.h"
#include "platform/dirlist.h"
#include "platform/fs.h"
#include "platform/apps.h"
#include "platform/trash.h"
#include "platform/mime.h"
#include "platform/volumes.h"
#include "platform/xattr.h"
#include "common/display.h"
#include "common/habits.h"
#include "common/loctext.h"

namespace brindlex {

KindDescriptionCache& KindDescriptionCache::shared() {
    static KindDescriptionCache cache;
    return cache;
}

std::optional<QString> KindDescriptionCache::description(const QString& extension) {
    return description(extension, QString::fromStdString(Loc::shared().language()));
}

std::optional<QString> KindDescriptionCache::description(const QString& extension, const QString& language) {
    const QString key = language + QLatin1Char('|') + extension;
    std::lock_guard<std::mutex> g(lock_);
    auto it = table_.constFind(key);
    if (it != table_.constEnd()) return *it;
    std::optional<QString> d = platform::mimeDescriptionForExtension(extension, language);
    table_.insert(key, d);
    return d;
}

std::size_t KindDescriptionCache::size() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<std::size_t>(table_.size());
}

namespace FileLister {

namespace {

// The fixed words of one listing, looked up once.
struct Words {
    QString folder = Lq("文件夹");
    QString file = Lq("文件");
    QString fileSuffix = Lq(" 文件");
    QString brokenLink = Lq("损坏的链接");
};

QString kindFor(const QString& extension, const Words& w) {
    if (extension.isEmpty()) return w.file;
    if (auto d = KindDescriptionCache::shared().description(extension)) return *d;
    return extension.toUpper() + w.fileSuffix;
}

// The raw extension of a name in bytes (same rule as pathExtension).
std::string_view rawExtension(const char* name, std::size_t len) {
    std::string_view n(name, len);
    std::size_t dot = n.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == n.size()) return {};
    return n.substr(dot + 1);
}

std::atomic<std::uint64_t> gListingGeneration{0};
std::atomic<int> gMaxThreads{4};

// Kind texts by raw extension for the current listing on this thread. The
// shared blocks are this thread's own: items of one kind built on several
// threads would otherwise all count references on one block, and its cache
// line would travel between their cores.
struct KindMemo {
    std::uint64_t generation = 0;
    std::unordered_map<std::string, KindText> kinds;
    std::string key;
    KindText folder;
    KindText brokenLink;

    KindMemo& forListing(std::uint64_t gen, const Words& w) {
        if (generation != gen) {
            kinds.clear();
            generation = gen;
            folder = w.folder;
            brokenLink = w.brokenLink;
        }
        return *this;
    }

    const KindText& get(std::string_view ext, const Words& w) {
        key.assign(ext.data(), ext.size());
        auto it = kinds.find(key);
        if (it != kinds.end()) return it->second;
        KindText kind = kindFor(QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size())), w);
        return kinds.emplace(key, std::move(kind)).first->second;
    }
};

thread_local KindMemo tlMemo;

std::optional<QByteArray> resolvedPath(const QByteArray& url) {
    char* r = ::realpath(url.constData(), nullptr);
    if (!r) return std::nullopt;
    QByteArray out(r);
    ::free(r);
    return out;
}

// Whether this thread may still open the current listing's folders without
// touching their access times (cleared for the listing once one refuses).
struct NoAtime {
    std::uint64_t generation = 0;
    bool allowed = true;

    bool& forListing(std::uint64_t gen) {
        if (generation != gen) {
            generation = gen;
            allowed = true;
        }
        return allowed;
    }
};

thread_local NoAtime tlNoAtime;

// The entries of the folder `name` in the folder open at `dirFd` (an
// absolute path with AT_FDCWD) a listing of it would show; -1 when it cannot
// be read.
qint32 countEntries(int dirFd, const char* name, bool showHidden, std::uint64_t gen) {
    return platform::countNames(dirFd, name, !showHidden, tlNoAtime.forListing(gen));
}

QStringList tagsFromRaw(const std::string& raw) {
    QStringList tags;
    for (const std::string& t : platform::parseTags(raw))
        tags.append(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
    return tags;
}

// Fills `item` from one entry of the bulk layer; `countShowHidden` counts a
// folder's entries (with dot-names when set), absent leaves them uncounted.
void build(FileItem& item, QByteArray url, const platform::DirEntry& e, std::uint64_t gen, const Words& w,
           std::optional<bool> countShowHidden) {
    const char* name = e.name;
    std::size_t len = e.nameLength;
    item.url = std::move(url);
    item.name = QString::fromUtf8(name, static_cast<qsizetype>(len));
    item.isHidden = len > 0 && name[0] == '.';
    KindMemo& kinds = tlMemo.forListing(gen, w);
    if (e.statErr != 0) {
        item.kind = kinds.get(rawExtension(name, len), w);
        return;
    }
    const platform::FileStat& st = e.stat;
    bool directory = st.isDirectory();
    item.isSymlink = st.isSymlink();
    if (item.isSymlink && e.targetErr == 0 && e.target.isDirectory()) {
        if (auto target = resolvedPath(item.url)) {
            directory = true;
            item.setLinkTarget(std::move(target));
        }
    }
    item.isDir = directory;
    if (directory && countShowHidden)
        item.childCount = e.dirFd == AT_FDCWD ? countEntries(AT_FDCWD, item.url.constData(), *countShowHidden, gen)
                                              : countEntries(e.dirFd, name, *countShowHidden, gen);
    // A folder has no file size of its own (st_size of a directory is the
    // size of its entry table, not something to show).
    const std::int64_t fileSize = st.isDirectory() ? 0 : st.size;
    if (fileSize > 0)
        item.size = fileSize;
    else if (!item.isDir)
        item.size = static_cast<qint64>(st.allocated);
    else
        item.size = 0;
    item.modified = st.modified;
    item.created = st.created ? *st.created : st.modified;
    item.added = item.created;
    item.isBrokenLink = item.isSymlink && e.targetErr != 0;
    item.kind = item.isDir ? kinds.folder : item.isBrokenLink ? kinds.brokenLink : kinds.get(rawExtension(name, len), w);
    if (!e.tagsRaw.empty()) item.tags = tagsFromRaw(e.tagsRaw);
}

platform::StatPlan planFor(std::size_t count, std::uint64_t device, const QByteArray& folder) {
    platform::StatPlan plan;
    const bool large = count >= kParallelThreshold;
    auto table = platform::readMountTable();
    bool network = false;
    if (auto m = platform::mountForDevice(table, device))
        network = platform::isNetworkFileSystem(m->fsType);
    if (!network) network = platform::isNetworkPath(table, std::filesystem::path(folder.toStdString()));
    plan.dontSync = network;
    if (large && !network) {
        unsigned hw = std::thread::hardware_concurrency();
        plan.threads = std::clamp(static_cast<int>(hw / 2), 1, std::max(1, gMaxThreads.load()));
    }
    return plan;
}

}  // namespace

void setMaxListingThreads(int threads) { gMaxThreads.store(std::max(1, threads)); }
int maxListingThreads() { return gMaxThreads.load(); }

QString pathExtension(const QString& name) {
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 == name.size()) return QString();
    return name.mid(dot + 1);
}

QString kindDescriptionForName(const QString& name) { return kindFor(pathExtension(name), Words()); }

QString kindDescription(const QByteArray& url) {
    return kindDescriptionForName(QFile::decodeName(lastComponent(url)));
}

QString packageKindDescription(const QByteArray& url) { return kindDescription(url); }

namespace {

DirectoryListing listFolder(const QByteArray& folder, bool showHidden, const std::function<bool()>& isCancelled,
                            TagReading tags) {
    DirectoryListing listing;
    listing.tagsLater = tags == TagReading::later;
    platform::DirListOptions options;
    options.skipDotFiles = !showHidden;
    if (showHidden && habitFlag("habitHideDSStore", true)) options.skipNames.push_back(".DS_Store");
    options.followLinks = true;
    options.readTags = tags == TagReading::now;
    options.splitNames = gMaxThreads.load() > 1;
    options.isCancelled = isCancelled;
    options.plan = [&folder](std::size_t count, std::uint64_t device) {
        if (count < kParallelThreshold) return platform::StatPlan{};
        return planFor(count, device, folder);
    };

    const Words words;
    // Folders show how many items they hold until their size is known; on a
    // network volume that would cost a round trip per folder.
    std::optional<bool> countShowHidden;
    if (!platform::isNetworkPath(platform::readMountTable(), std::filesystem::path(folder.toStdString())))
        countShowHidden = showHidden;
    const std::uint64_t gen = ++gListingGeneration;
    QByteArray prefix = folder;
    if (!prefix.endsWith('/')) prefix += '/';
    // Exactly as many slots as entries (growing would round the block up, a
    // third more for a large folder), left unmade: each item is made in its
    // slot by the thread that reads its entry, so a large folder's storage
    // is first written there and not by this thread beforehand.
    QArrayDataPointer<FileItem> storage;
    // Per block of entries (the listing reads each block it starts to its
    // end): its items were made.
    std::vector<unsigned char> made;
    std::size_t count = 0;

    platform::DirListOutcome outcome = platform::listDirectory(
        std::filesystem::path(folder.toStdString()), options,
        [&](std::size_t entries) {
            if (entries == 0) return;
            auto [header, data] = QTypedArrayData<FileItem>::allocate(static_cast<qsizetype>(entries));
            Q_CHECK_PTR(data);
            storage = QArrayDataPointer<FileItem>(header, data, 0);
            count = entries;
            made.assign((entries + platform::kListingBlock - 1) / platform::kListingBlock, 0);
        },
        [&](std::size_t index, const platform::DirEntry& e) {
            QByteArray url;
            url.reserve(prefix.size() + static_cast<qsizetype>(e.nameLength));
            url.append(prefix);
            url.append(e.name, static_cast<qsizetype>(e.nameLength));
            FileItem* item = new (storage.data() + index) FileItem;
            made[index / platform::kListingBlock] = 1;
            build(*item, std::move(url), e, gen, words, countShowHidden);
        });
    // The slots of a cancelled listing that no thread reached are made
    // empty (and left out below).
    for (std::size_t b = 0; b < made.size(); ++b)
        if (!made[b])
            for (std::size_t i = b * platform::kListingBlock; i < std::min(count, (b + 1) * platform::kListingBlock); ++i)
                new (storage.data() + i) FileItem;
    storage.size = static_cast<qsizetype>(count);
    listing.items = QList<FileItem>(std::move(storage));

    if (outcome.err != 0) {
        listing.items.clear();
        listing.error = DirectoryListError::from(outcome.err, folder);
        return listing;
    }
    if (outcome.cancelled)
        listing.items.removeIf([](const FileItem& it) { return it.url.isEmpty(); });
    return listing;
}

// The .trashinfo's origin and deletion date (local time) of a Trash item.
void markTrashed(FileItem& item) {
    const auto info = platform::readTrashInfo(std::filesystem::path(item.url.toStdString()));
    if (!info) return;
    item.setTrashOrigin(QByteArray::fromStdString(info->origin.string()));
    const QDateTime when = QDateTime::fromString(QString::fromStdString(info->deletionDate), Qt::ISODate);
    if (when.isValid()) item.added = Date(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}

// An applications folder shows its applications by their names and icons;
// an entry that no menu shows (Hidden, NoDisplay, not for this desktop, or
// with nothing to run) is left out. Other items stay as they are.
void showApplications(QList<FileItem>& items) {
    // Its kind is a word of the interface: the MIME text ("desktop entry")
    // has no translation in most languages.
    const KindText application = Lq("应用");
    QList<FileItem> shown;
    shown.reserve(items.size());
    for (FileItem& item : items) {
        if (!item.isDir && item.url.endsWith(".desktop")) {
            const auto app = platform::shownApplicationOfEntry(item.url);
            if (!app) continue;
            item.setDisplayName(app->name);
            item.setIconName(app->icon);
            item.kind = application;
        }
        shown.append(std::move(item));
    }
    items = std::move(shown);
}

}  // namespace

DirectoryListing list(const QByteArray& folder, bool showHidden, const std::function<bool()>& isCancelled,
                      TagReading tags) {
    if (platform::isApplicationsFolder(folder)) {
        DirectoryListing listing = listFolder(folder, showHidden, isCancelled, tags);
        showApplications(listing.items);
        return listing;
    }
    const bool trashView = standardizedPath(folder) == trashPath();
    // The Trash view is every trash of the user, as emptying it is: the
    // home trash (made when missing) and those of the other volumes.
    if (trashView) platform::mkdirs(platform::homeTrash().files(), 0700);
    DirectoryListing listing = listFolder(folder, showHidden, isCancelled, tags);
    if (!trashView || listing.error) return listing;
    for (const platform::TrashFolder& t : platform::existingTrashes()) {
        if (t.isHome()) continue;
        DirectoryListing more = listFolder(QByteArray::fromStdString(t.files().string()), showHidden, isCancelled, tags);
        if (!more.error) listing.items.append(more.items);
    }
    for (FileItem& item : listing.items) markTrashed(item);
    return listing;
}

namespace {

// Whether `url` names an entry of the folder `folder` itself (not one
// deeper): the folder's path, a "/" and a name without one.
bool inFolder(const QByteArray& url, const QByteArray& folder) {
    const qsizetype at = folder.size();
    if (url.size() <= at + 1 || url.at(at) != '/' || !url.startsWith(folder)) return false;
    return std::memchr(url.constData() + at + 1, '/', static_cast<std::size_t>(url.size() - at - 1)) == nullptr;
}

}  // namespace

QHash<QByteArray, QStringList> readTags(const QList<FileItem>& items, const std::function<bool()>& isCancelled) {
    const std::size_t n = static_cast<std::size_t>(items.size());
    const std::size_t blocks = (n + platform::kListingBlock - 1) / platform::kListingBlock;
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<bool> stop{false};
    using Found = std::vector<std::pair<std::size_t, std::string>>;
    // A file system that refuses user attributes for one item refuses them
    // for the folder's other files; a folder may be another file system's
    // mount point, so folders are always asked.
    auto run = [&](bool caller, Found& found) {
        QByteArray refusingParent;
        for (;;) {
            if (caller) {
                if (isCancelled && isCancelled()) {
                    stop.store(true);
                    return;
                }
            } else if (stop.load(std::memory_order_relaxed)) {
                return;
            }
            const std::size_t b = nextBlock.fetch_add(1);
            if (b >= blocks) return;
            const std::size_t end = std::min(n, (b + 1) * platform::kListingBlock);
            for (std::size_t i = b * platform::kListingBlock; i < end; ++i) {
                const FileItem& item = items.at(static_cast<qsizetype>(i));
                const QByteArray& url = item.url;
                if (url.isEmpty()) continue;
                if (!item.isDir && !refusingParent.isEmpty() && inFolder(url, refusingParent)) continue;
                platform::TextResult r = platform::readAttribute(url.constData(), platform::kTagsAttribute);
                if (r.ok() && !r.text.empty()) {
                    found.emplace_back(i, std::move(r.text));
                } else if (r.err == ENOTSUP || r.err == EOPNOTSUPP) {
                    const qsizetype slash = url.lastIndexOf('/');
                    refusingParent = url.first(slash < 0 ? 0 : slash);
                }
            }
        }
    };
    // Twice the threads of a listing: each read walks the whole path, the
    // reads scale with the threads, and the items are shown meanwhile.
    int threads = 1;
    if (const int listing = std::max(1, gMaxThreads.load()); n >= kParallelThreshold && listing > 1)
        threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 1, 2 * listing);
    threads = std::min<int>(threads, static_cast<int>(std::max<std::size_t>(blocks, 1)));
    std::vector<Found> found(static_cast<std::size_t>(threads));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(run, false, std::ref(found[static_cast<std::size_t>(t)]));
    run(true, found[0]);
    for (auto& t : helpers) t.join();

    QHash<QByteArray, QStringList> out;
    for (const Found& f : found)
        for (const auto& [i, raw] : f)
            if (QStringList t = tagsFromRaw(raw); !t.isEmpty()) out.insert(items.at(static_cast<qsizetype>(i)).url, t);
    return out;
}

void applyTags(QList<FileItem>& items, const QHash<QByteArray, QStringList>& tags) {
    if (tags.isEmpty()) return;
    for (FileItem& item : items)
        if (auto it = tags.constFind(item.url); it != tags.cend()) item.tags = *it;
}

FileItem item(const QByteArray& url, Deadline) {
    FileItem out;
    platform::DirEntry e;
    std::filesystem::path p(url.toStdString());
    platform::readEntry(p, true, true, e);
    build(out, url, e, ++gListingGeneration, Words(), std::nullopt);
    const QByteArray last = lastComponent(url);
    out.name = QFile::decodeName(last.isEmpty() ? url : last);
    return out;
}

QByteArray nearestExistingAncestor(const QByteArray& url) {
    QByteArray current = standardizedPath(url);
    if (current.isEmpty() || current == "/" || !current.startsWith('/')) return QByteArray("/");
    for (;;) {
        QByteArray parent = parentPath(current);
        if (parent == "/") return parent;
        struct stat st;
        if (::stat(parent.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return parent;
        current = parent;
    }
}

}  // namespace FileLister

}  // namespace brindlex
