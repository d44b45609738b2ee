// SPDX-License-Identifier: GPL-3.0-or-later
// Typed-location completions and the listing cache.
#include "navigation/pathentry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QCollator>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include "browserstate/listingorder.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "navigation/typedpath.h"
#include "platform/dirlist.h"

namespace brindlex {

namespace {

QByteArray childPath(const QByteArray& folder, const char* name, std::size_t length) {
    QByteArray p = folder;
    if (!p.endsWith('/')) p += '/';
    p.append(name, qsizetype(length));
    return p;
}

QByteArray lastComponent(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }
QByteArrayView lastComponentView(const QByteArray& path) {
    return QByteArrayView(path).sliced(path.lastIndexOf('/') + 1);
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool isKnownNonFolder(unsigned char type) {
    return type == DT_REG || type == DT_FIFO || type == DT_CHR || type == DT_BLK || type == DT_SOCK;
}

bool statIsFolder(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sorts entries by their names as the file views order names, stably.
void sortByName(QList<std::pair<QString, NameEntry>>& named) {
    QCollator collator = makeNameCollator();
    std::stable_sort(named.begin(), named.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
}

}  // namespace

DirectoryNameCache::DirectoryNameCache(Lister lister, IsFolder isFolder, Clock clock)
    : lister_(std::move(lister)), isFolder_(std::move(isFolder)), clock_(std::move(clock)) {}

QList<NameEntry> DirectoryNameCache::urls(const QByteArray& folder, bool hidden) {
    const QByteArray key = expandTypedPath(folder, "/");
    {
        std::lock_guard<std::mutex> g(lock_);
        if (entry_ && entry_->dir == key && entry_->hidden == hidden && clock_() - entry_->at < ttl) return entry_->urls;
    }
    QList<NameEntry> listed = lister_(folder, hidden);
    std::lock_guard<std::mutex> g(lock_);
    entry_ = Entry{key, hidden, clock_(), listed};
    return listed;
}

DirectoryNameCache::Lister DirectoryNameCache::defaultLister() {
    return [](const QByteArray& folder, bool hidden) {
        QList<NameEntry> out;
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return out;
        const int err = platform::forEachName(fd, [&](const char* name, std::size_t length, unsigned char type) {
            if (hidden || name[0] != '.') out.append(NameEntry{childPath(folder, name, length), type});
            return true;
        });
        ::close(fd);
        if (err != 0) out.clear();
        return out;
    };
}

DirectoryNameCache::IsFolder DirectoryNameCache::defaultIsFolder() {
    return [](const NameEntry& e) {
        if (e.type == DT_DIR) return true;
        if (isKnownNonFolder(e.type)) return false;
        return statIsFolder(e.path);
    };
}

QString foldedForMatch(const QString& text) {
    const QString nfd = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(nfd.size());
    for (QChar c : nfd)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

QList<PathCompletion> pathCompletions(const QString& text, const QByteArray& base,
                                      const std::optional<QByteArray>& home, bool showHidden, int limit,
                                      DirectoryNameCache& cache, const CancelFlagPtr& cancel) {
    QString s = text;
    qsizetype lead = 0;
    while (lead < s.size() && s.at(lead).isSpace()) ++lead;
    s = s.mid(lead);
    if (s.isEmpty() || limit <= 0) return {};
    if (s == u"~" || s == u"." || s == u"..") s += u'/';
    const qsizetype slash = s.lastIndexOf(u'/');
    const QString folderPart = slash < 0 ? QString() : s.left(slash + 1);
    const QString namePart = slash < 0 ? s : s.mid(slash + 1);
    const QByteArray folder = folderPart.isEmpty() ? base : expandTypedPath(folderPart.toUtf8(), base, home);
    const bool hidden = showHidden || namePart.startsWith(u'.');

    const QList<NameEntry> listed = cache.urls(folder, hidden);
    if (cancel && cancel->isCancelled()) return {};
    const QString needle = foldedForMatch(namePart);
    const QByteArray asciiNeedle = isAscii(needle) ? needle.toLatin1() : QByteArray();
    QList<std::pair<QString, NameEntry>> named;
    for (const NameEntry& e : listed) {
        if (isKnownNonFolder(e.type)) continue;
        const QByteArrayView name = lastComponentView(e.path);
        if (!needle.isEmpty()) {
            // Most names and needles are ASCII: compare their bytes without
            // decoding; anything else is decomposed and folded.
            if (!asciiNeedle.isEmpty() && isAscii(name)) {
                if (name.size() < asciiNeedle.size() ||
                    qstrnicmp(name.data(), asciiNeedle.constData(), asciiNeedle.size()) != 0)
                    continue;
            } else if (!foldedForMatch(QFile::decodeName(name.toByteArray())).startsWith(needle)) {
                continue;
            }
        }
        named.append({QFile::decodeName(name.toByteArray()), e});
        if (named.size() % 4096 == 0 && cancel && cancel->isCancelled()) return {};
    }
    // Only the first few in name order are wanted: sort a window of them,
    // and widen it when some turn out not to be folders.
    QCollator collator = makeNameCollator();
    auto before = [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; };
    QList<PathCompletion> out;
    qsizetype sorted = 0;
    qsizetype window = std::min<qsizetype>(named.size(), qsizetype(limit) * 2);
    while (sorted < named.size() && out.size() < limit) {
        std::partial_sort(named.begin() + sorted, named.begin() + window, named.end(), before);
        for (; sorted < window && out.size() < limit; ++sorted) {
            if (cancel && cancel->isCancelled()) return out;
            const auto& [name, e] = named[sorted];
            if (!cache.isFolder(e)) continue;
            out.append(PathCompletion{name, folderPart + name + u'/', e.path});
        }
        window = std::min<qsizetype>(named.size(), window * 2);
    }
    return out;
}

QList<QByteArray> subfolders(const QByteArray& folder, bool showHidden, int limit) {
    if (limit <= 0) return {};
    const auto isFolder = DirectoryNameCache::defaultIsFolder();
    QList<std::pair<QString, NameEntry>> named;
    for (const NameEntry& e : DirectoryNameCache::defaultLister()(folder, showHidden))
        if (isFolder(e)) named.append({QFile::decodeName(lastComponent(e.path)), e});
    sortByName(named);
    QList<QByteArray> out;
    for (const auto& item : named) {
        if (out.size() >= limit) break;
        out.append(item.second.path);
    }
    return out;
}

QThreadPool& navigationPool() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setObjectName(QStringLiteral("brindlex.navigation"));
        pool.setMaxThreadCount(2);
        pool.setExpiryTimeout(10000);
        return true;
    }();
    (void)configured;
    return pool;
}

PathEntryModel::PathEntryModel(const QString& text, const QByteArray& base, bool showHidden,
                               const std::optional<QByteArray>& home, std::shared_ptr<DirectoryNameCache> cache,
                               QObject* parent)
    : QObject(parent), text_(text), cache_(std::move(cache)), base_(base), showHidden_(showHidden), home_(home) {}

PathEntryModel::~PathEntryModel() {
    if (running_) running_->cancel();
}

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
    navigationPool().start([self, flag, gen, text = text_, base = base_, home = home_, hidden = showHidden_,
                            cache = cache_] {
        QList<PathCompletion> result = pathCompletions(text, base, home, hidden, completionLimit, *cache, flag);
        if (flag->isCancelled()) return;
        postToMain([self, flag, gen, result = std::move(result)]() mutable {
            if (!self || flag->isCancelled() || self->generation_ != gen) return;
            self->apply(std::move(result));
        });
    });
}

void PathEntryModel::apply(QList<PathCompletion> result) {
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
    setText(c->input);
    refreshCompletions();
}

std::optional<PathCompletion> PathEntryModel::highlightedCandidate() const {
    if (!highlight_ || *highlight_ < 0 || *highlight_ >= candidates_.size()) return std::nullopt;
    return candidates_.at(*highlight_);
}

PathResolution PathEntryModel::commit(const std::optional<PathCompletion>& chosen) {
    const std::optional<PathCompletion> c = chosen ? chosen : highlightedCandidate();
    if (c) return PathResolution::toFolder(c->url);
    PathResolution r = resolveTypedPath(text_, base_, home_);
    if (r.kind == PathResolution::Kind::notFound) setError(Lq("路径不存在：%@", QFile::decodeName(r.url)));
    return r;
}

}  // namespace brindlex
