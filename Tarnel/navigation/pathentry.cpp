// SPDX-License-Identifier: GPL-3.0-or-later
// Typed-location completions and the listing cache.
#include "navigation/pathentry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <QCollator>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include "browserstate/listingorder.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "navigation/typedpath.h"
#include "platform/dirnames.h"

namespace brindlex {

namespace {

// Offers folder completions for a partly typed location and resolves the location once it is
// committed. PathEntryModel holds the text and the candidates on the main thread and hands copies
// of its inputs to the navigation pool. There pathCompletions splits the text into folder and
// name, takes the folder's listing from the cache and picks the first matching folders in name
// order. Large listings are also ranked in the background, so later keystrokes can walk a finished
// order. Cancel flags and generation counters keep outdated results from reaching the model.
QByteArray childPath(const QByteArray& folder, QByteArrayView name) {
    QByteArray p = folder;
    if (!p.endsWith('/')) p += '/';
    p.append(name);
    return p;
}

bool asciiOnly(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
bool asciiOnly(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Symbolic links and unknown types are left out on purpose: either may turn out to be a folder,
// which takes a stat to find out.
bool isKnownNonFolder(unsigned char type) {
    return type == DT_REG || type == DT_FIFO || type == DT_CHR || type == DT_BLK || type == DT_SOCK;
}

// The name as the views show it, into `out` (reusing its buffer): ASCII
// widened in place, anything else decoded as file names are.
void decodeInto(const NameListing& listing, qsizetype i, QString& out) {
    const QByteArrayView name = listing.name(i);
    if (!listing.isAscii(i)) {
        out = QFile::decodeName(name.toByteArray());
        return;
    }
    out.resize(name.size());
    QChar* d = out.data();
    for (qsizetype k = 0; k < name.size(); ++k) d[k] = QChar(char16_t(static_cast<unsigned char>(name[k])));
}

bool statIsFolder(const QByteArray& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as one; a dangling link fails and does not.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sorts entries by their names as the file views order names, stably.
void sortByName(QList<std::pair<QString, NameEntry>>& named) {
    QCollator collator = makeNameCollator();
    std::stable_sort(named.begin(), named.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
}

}  // namespace

NameListing::NameListing(QByteArray folder, platform::FolderNames names)
    : folder_(std::move(folder)), names_(std::move(names)), nonAscii_(names_.size()) {
    // Each name is classified once, so that matching and decoding can take the cheap byte path for
    // ASCII names.
    for (std::size_t i = 0; i < names_.size(); ++i) nonAscii_[i] = !asciiOnly(QByteArrayView(names_.view(i)));
}

NameListing NameListing::of(const QByteArray& folder,
                            std::initializer_list<std::pair<const char*, unsigned char>> names) {
    platform::FolderNames n;
    for (const auto& [name, type] : names) n.append(name, std::strlen(name), type);
    return NameListing(folder, std::move(n));
}

QByteArray NameListing::path(qsizetype i) const { return childPath(folder_, name(i)); }

const QString& NameListing::foldedKey(qsizetype i) const {
    static const QString none;
    if (isAscii(i)) return none;
    Folded& f = *folded_;
    // The first request folds all non-ASCII names, and other threads wait for it. The keys do not
    // change afterwards, so the returned reference holds as long as the listing's keys do.
    std::call_once(f.once, [&] {
        f.keys.resize(names_.size());
        for (qsizetype k = 0; k < size(); ++k)
            if (!isAscii(k)) f.keys[std::size_t(k)] = foldedForMatch(QFile::decodeName(name(k).toByteArray()));
    });
    return f.keys[std::size_t(i)];
}

// Null until rank has finished. The lock covers just the copy of the pointer, and the caller's
// copy keeps the order alive.
std::shared_ptr<const std::vector<std::uint32_t>> NameListing::ranked() const {
    std::lock_guard<std::mutex> g(ranked_->lock);
    return ranked_->order;
}

void NameListing::rank() const {
    std::call_once(ranked_->once, [&] {
        // One collation key per entry, then one sort of the keys: far fewer
        // collations than comparing names pairwise.
        QCollator collator = makeNameCollator();
        std::vector<std::pair<QCollatorSortKey, std::uint32_t>> keyed;
        keyed.reserve(std::size_t(size()));
        QString scratch;
        for (qsizetype i = 0; i < size(); ++i) {
            // The order holds indices into the listing, without the entries that cannot be
            // folders.
            if (isKnownNonFolder(type(i))) continue;
            decodeInto(*this, i, scratch);
            keyed.emplace_back(collator.sortKey(scratch), std::uint32_t(i));
        }
        // Entries were added in listing order, so a stable sort leaves equal names in that order.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        auto order = std::make_shared<std::vector<std::uint32_t>>();
        order->reserve(keyed.size());
        for (const auto& k : keyed) order->push_back(k.second);
        // The order is published complete: a reader sees either null or the finished vector.
        std::lock_guard<std::mutex> g(ranked_->lock);
        ranked_->order = std::move(order);
    });
}

DirectoryNameCache::DirectoryNameCache(Lister lister, IsFolder isFolder, Clock clock)
    : lister_(std::move(lister)), isFolder_(std::move(isFolder)), clock_(std::move(clock)) {}

DirectoryNameCache::Listing DirectoryNameCache::urls(const QByteArray& folder, bool hidden) {
    const QByteArray key = expandTypedPath(folder, "/");
    {
        std::lock_guard<std::mutex> g(lock_);
        // One listing is remembered at a time, and it serves a request only for the same folder,
        // the same hidden setting and within ttl.
        if (entry_ && entry_->dir == key && entry_->hidden == hidden && clock_() - entry_->at < ttl) return entry_->urls;
    }
    // The folder is read without the lock, so a slow disk does not hold up other callers. Two
    // callers that miss together both read it, and the later one to finish is remembered.
    Listing listed = std::make_shared<const NameListing>(lister_(folder, hidden));
    if (listed->size() >= rankFrom) {
        // Only while someone still holds the listing (the cache or a query).
        std::weak_ptr<const NameListing> weak = listed;
        navigationPool().start([weak] {
            if (Listing l = weak.lock()) l->rank();
        });
    }
    std::lock_guard<std::mutex> g(lock_);
    entry_ = Entry{key, hidden, clock_(), listed};
    return listed;
}

DirectoryNameCache::Lister DirectoryNameCache::defaultLister() {
    return [](const QByteArray& folder, bool hidden) {
        platform::FolderNames names;
        // A folder that cannot be read gives an empty listing, and names gathered before the error
        // are dropped.
        if (platform::readFolderNames(folder.constData(), !hidden, names).err != 0) names.clear();
        return NameListing(folder, std::move(names));
    };
}

DirectoryNameCache::IsFolder DirectoryNameCache::defaultIsFolder() {
    return [](const NameEntry& e) {
        // The type from the listing settles most cases without a system call; links and unknown
        // types go on to stat.
        if (e.type == DT_DIR) return true;
        if (isKnownNonFolder(e.type)) return false;
        return statIsFolder(e.path);
    };
}

QString foldedForMatch(const QString& text) {
    // Decomposing separates accents from their letters so that they can be dropped: "Café" becomes
    // "cafe". Typed text and file names both pass through here, so either may carry the accent.
    const QString nfd = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(nfd.size());
    for (QChar c : nfd)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

namespace {

// asciiNeedle is empty both for an empty needle and for one with non-ASCII characters, which is
// why the empty needle must be dealt with first. "do" matches "Documents" on bytes, without
// decoding.
bool matches(const NameListing& listing, qsizetype i, const QString& needle, const QByteArray& asciiNeedle) {
    if (needle.isEmpty()) return true;
    if (!listing.isAscii(i)) return listing.foldedKey(i).startsWith(needle);
    // An ASCII name folds to its lower case; it can never begin with a
    // needle that folds to anything else.
    if (asciiNeedle.isEmpty()) return false;
    const QByteArrayView name = listing.name(i);
    return name.size() >= asciiNeedle.size() && qstrnicmp(name.data(), asciiNeedle.constData(), asciiNeedle.size()) == 0;
}

struct Pick {
    // Ties are settled by the index, which also leads back to the listing's entry.
    qsizetype index;
    QString name;
};

}  // namespace

QList<PathCompletion> pathCompletions(const QString& text, const QByteArray& base,
                                      const std::optional<QByteArray>& home, bool showHidden, int limit,
                                      DirectoryNameCache& cache, const CancelFlagPtr& cancel) {
    QString s = text;
    qsizetype lead = 0;
    while (lead < s.size() && s.at(lead).isSpace()) ++lead;
    s = s.mid(lead);
    if (s.isEmpty() || limit <= 0) return {};
    // Without the slash these would be taken as the beginning of a name in base instead of as
    // folders.
    if (s == u"~" || s == u"." || s == u"..") s += u'/';
    const qsizetype slash = s.lastIndexOf(u'/');
    // "~/Do" splits into "~/" and "Do". Completions are built on the folder part as typed, so the
    // input becomes "~/Documents/" and keeps the tilde.
    const QString folderPart = slash < 0 ? QString() : s.left(slash + 1);
    const QString namePart = slash < 0 ? s : s.mid(slash + 1);
    const QByteArray folder = folderPart.isEmpty() ? base : expandTypedPath(folderPart.toUtf8(), base, home);
    // A typed leading dot asks for hidden names even when the pane does not show them.
    const bool hidden = showHidden || namePart.startsWith(u'.');
    auto cancelled = [&] { return cancel && cancel->isCancelled(); };

    const DirectoryNameCache::Listing listing = cache.urls(folder, hidden);
    if (cancelled()) return {};
    const QString needle = foldedForMatch(namePart);
    const QByteArray asciiNeedle = asciiOnly(needle) ? needle.toLatin1() : QByteArray();
    QString scratch;

    // A ranked listing is walked in name order: the first matching folders
    // are the answer.
    if (const auto ranked = listing->ranked()) {
        QList<PathCompletion> out;
        std::size_t seen = 0;
        for (const std::uint32_t i : *ranked) {
            // The partial answer does no harm, as refreshCompletions discards the result of a
            // cancelled run.
            if (++seen % 4096 == 0 && cancelled()) return out;
            // The name is tested first because isFolder may have to ask the file system.
            if (!matches(*listing, i, needle, asciiNeedle) || !cache.isFolder(listing->entry(i))) continue;
            decodeInto(*listing, i, scratch);
            out.append(PathCompletion{scratch, folderPart + scratch + u'/', listing->path(i)});
            if (out.size() >= limit) break;
        }
        return out;
    }
    // Files drop out by their d_type before anything else; the rest is
    // matched on bytes, and only matches are ever decoded.
    std::vector<qsizetype> found;
    for (qsizetype i = 0; i < listing->size(); ++i) {
        if (isKnownNonFolder(listing->type(i)) || !matches(*listing, i, needle, asciiNeedle)) continue;
        found.push_back(i);
        if (found.size() % 4096 == 0 && cancelled()) return {};
    }

    // Name order, ties in listing order. Only the first `window` are
    // wanted, whatever order the folder came in (some file systems list the
    // newest first): the window-th name of an evenly spread sample bounds
    // them, so one comparison drops almost every match, and only the few at
    // or before the bound are ordered. When too many of those are not
    // folders, every match is sorted and the walk goes on from there.
    QCollator collator = makeNameCollator();
    auto before = [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; };
    // The index makes this a total order, so the unstable nth_element and sort below still give
    // one definite result.
    auto firstInOrder = [&](const Pick& a, const Pick& b) {
        const int c = collator.compare(a.name, b.name);
        return c != 0 ? c < 0 : a.index < b.index;
    };
    // The first n of v in order, the rest dropped.
    auto keepFirst = [&](std::vector<Pick>& v, std::size_t n) {
        if (v.size() > n) {
            std::nth_element(v.begin(), v.begin() + qsizetype(n), v.end(), firstInOrder);
            v.resize(n);
        }
        std::sort(v.begin(), v.end(), firstInOrder);
    };
    auto decoded = [&](qsizetype i) {
        Pick p{i, {}};
        decodeInto(*listing, i, p.name);
        return p;
    };
    // Twice the limit leaves room for matches that prove not to be folders, such as links to
    // files.
    const std::size_t window = std::min(found.size(), std::size_t(limit) * 2);
    constexpr std::size_t sampleSize = 1024;
    std::vector<Pick> order;
    // Sampling pays off when the window is a small part of the sample; otherwise every match is
    // decoded. With a limit of 12 the window is 24, and 24 * 4 = 96 stays below 1024.
    if (found.size() <= sampleSize || window * 4 > sampleSize) {
        for (qsizetype i : found) order.push_back(decoded(i));
    } else {
        std::vector<Pick> sample;
        // For 10000 matches this takes positions 0, 9, 19 and so on up to 9990, each a different
        // match.
        for (std::size_t k = 0; k < sampleSize; ++k) sample.push_back(decoded(found[k * found.size() / sampleSize]));
        keepFirst(sample, window);
        // With a window of 24, the sample alone has 24 matches at or before the bound, so the
        // first 24 of all matches cannot lie after it. Of 10000 evenly spread matches about 234
        // remain to be sorted.
        const QString bound = sample.back().name;
        for (qsizetype i : found) {
            decodeInto(*listing, i, scratch);
            // Names equal to the bound stay, since one of them may win its tie by a lower index.
            if (!before(bound, scratch)) order.push_back(Pick{i, scratch});
        }
    }
    keepFirst(order, window);
    QList<PathCompletion> out;
    std::size_t next = 0;
    // next lives outside, so a second call goes on where the first stopped.
    auto take = [&] {
        for (; next < order.size() && out.size() < limit; ++next) {
            if (cancelled()) return;
            const Pick& p = order[next];
            if (!cache.isFolder(listing->entry(p.index))) continue;
            out.append(PathCompletion{p.name, folderPart + p.name + u'/', listing->path(p.index)});
        }
    };
    take();
    // Runs when the window held too few folders and some matches were left out of it.
    if (out.size() < limit && order.size() < found.size() && !cancelled()) {
        std::vector<Pick> all;
        all.reserve(found.size());
        for (qsizetype i : found) all.push_back(decoded(i));
        // found rises by index, so a stable sort gives the same order as firstInOrder. The new
        // list therefore begins with the entries already walked, and next remains valid.
        std::stable_sort(all.begin(), all.end(), [&](const Pick& a, const Pick& b) { return before(a.name, b.name); });
        order = std::move(all);
        take();
    }
    return out;
}

QList<QByteArray> subfolders(const QByteArray& folder, bool showHidden, int limit) {
    if (limit <= 0) return {};
    const auto isFolder = DirectoryNameCache::defaultIsFolder();
    const NameListing listing = DirectoryNameCache::defaultLister()(folder, showHidden);
    QList<std::pair<QString, NameEntry>> named;
    for (qsizetype i = 0; i < listing.size(); ++i) {
        NameEntry e = listing.entry(i);
        if (isFolder(e)) named.append({QFile::decodeName(listing.name(i).toByteArray()), std::move(e)});
    }
    // Everything is sorted before the limit cuts, so the result is the first folders by name and
    // not the first ones read.
    sortByName(named);
    QList<QByteArray> out;
    for (const auto& item : named) {
        if (out.size() >= limit) break;
        out.append(item.second.path);
    }
    return out;
}

QThreadPool& navigationPool() {
    static QThreadPool* pool = [] {
        QThreadPool* p = makeLifetimePool("brindlex.navigation", 2);
        // Idle threads end after 10 seconds and are started again on demand.
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

PathEntryModel::PathEntryModel(const QString& text, const QByteArray& base, bool showHidden,
                               const std::optional<QByteArray>& home, std::shared_ptr<DirectoryNameCache> cache,
                               QObject* parent)
    : QObject(parent), text_(text), cache_(std::move(cache)), base_(base), showHidden_(showHidden), home_(home) {}

PathEntryModel::~PathEntryModel() {
    // This spares the pool useless work; a result already posted is stopped by the QPointer check.
    if (running_) running_->cancel();
}

// Changing the text starts no search; that is left to refreshCompletions.
void PathEntryModel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
}

void PathEntryModel::setHighlight(const std::optional<int>& h) {
    if (highlight_ == h) return;
    highlight_ = h;
    emit highlightChanged();
}

void PathEntryModel::setError(const std::optional<QString>& e) {
    if (error_ == e) return;
    error_ = e;
    emit errorChanged();
}

void PathEntryModel::refreshCompletions() {
    setError(std::nullopt);
    setHighlight(std::nullopt);
    const long long gen = ++generation_;
    if (running_) running_->cancel();
    CancelFlagPtr flag = makeCancelFlag();
    running_ = flag;
    QPointer<PathEntryModel> self(this);
    // The task works on copies and does not touch the model, which belongs to the main thread and
    // may be gone before the task ends.
    navigationPool().start([self, flag, gen, text = text_, base = base_, home = home_, hidden = showHidden_,
                            cache = cache_] {
        QList<PathCompletion> result = pathCompletions(text, base, home, hidden, completionLimit, *cache, flag);
        if (flag->isCancelled()) return;
        postToMain([self, flag, gen, result = std::move(result)]() mutable {
            // Checked again on the main thread, because a newer refresh or the model's end may
            // have come while the call was queued.
            if (!self || flag->isCancelled() || self->generation_ != gen) return;
            self->apply(std::move(result));
        });
    });
}

void PathEntryModel::apply(QList<PathCompletion> result) {
    // Must be read before candidates_ is replaced. The highlight follows the candidate and not its
    // position: one that moves from 2 to 0 is highlighted at 0, and one that has vanished leaves
    // no highlight.
    const std::optional<PathCompletion> was = highlightedCandidate();
    if (candidates_ != result) {
        candidates_ = std::move(result);
        emit candidatesChanged();
    }
    std::optional<int> h;
    if (was) {
        const qsizetype i = candidates_.indexOf(*was);
        if (i >= 0) h = int(i);
    }
    setHighlight(h);
}

void PathEntryModel::moveHighlight(int step) {
    const int n = int(candidates_.size());
    if (n == 0) return;
    if (highlight_ && *highlight_ >= 0 && *highlight_ < n)
        setHighlight(std::clamp(*highlight_ + step, 0, n - 1));
    else
        setHighlight(step < 1 ? n - 1 : 0);
}

void PathEntryModel::acceptCompletion() {
    std::optional<PathCompletion> c = highlightedCandidate();
    if (!c && !candidates_.isEmpty()) c = candidates_.first();
    if (!c) return;
    // The input ends in a slash, so the refresh that follows lists what lies inside the accepted
    // folder.
    setText(c->input);
    refreshCompletions();
}

std::optional<PathCompletion> PathEntryModel::highlightedCandidate() const {
    if (!highlight_ || *highlight_ < 0 || *highlight_ >= candidates_.size()) return std::nullopt;
    return candidates_.at(*highlight_);
}

void PathEntryModel::commit(const std::optional<PathCompletion>& chosen,
                            std::function<void(const PathResolution&)> done) {
    // Raised before any early return, so that each commit also silences an earlier one still being
    // resolved.
    const long long gen = ++commitGeneration_;
    // An explicit choice comes first, then the highlighted candidate, then the text. A completion
    // already names its folder, so done is called before commit returns.
    const std::optional<PathCompletion> c = chosen ? chosen : highlightedCandidate();
    if (c) {
        done(PathResolution::toFolder(c->url));
        return;
    }
    if (normalizeTypedPath(text_).isEmpty()) {
        done(PathResolution::nothing());
        return;
    }
    QPointer<PathEntryModel> self(this);
    navigationPool().start([self, gen, done = std::move(done), resolve = resolver_, text = text_, base = base_,
                            home = home_] {
        PathResolution r = resolve ? resolve(text, base, home) : resolveTypedPath(text, base, home);
        postToMain([self, gen, text, done, r = std::move(r)] {
            // If the model is gone, the text was edited or a newer commit was made, done is never
            // called for this one.
            if (!self || self->commitGeneration_ != gen || self->text_ != text) return;
            if (r.kind == PathResolution::Kind::notFound)
                self->setError(Lq("路径不存在：%@", QFile::decodeName(r.url)));
            done(r);
        });
    });
}

}  // namespace brindlex
