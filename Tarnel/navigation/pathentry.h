// SPDX-License-Identifier: GPL-3.0-or-later
// PathEntryModel: the model behind a field in which a location is typed (the
// path bar's address field, the jump-to-folder sheet): the text, up to eight
// folder completions, the highlighted one and an error line. Completions are
// computed on a small pool of their own, one CancelFlag per refresh; a result
// comes back through postToMain and is applied only when no newer refresh
// started (the generation still matches), so a slow listing of an older text
// never replaces the list of a newer one; a commit resolves typed text on the
// same pool (a share may not answer) and hands its answer back the same way.
// DirectoryNameCache keeps the last listing for two seconds of steady time, so
// typing a name letter by letter lists the folder once; a large listing is put
// in name order on the pool meanwhile, so that the later keystrokes only walk
// it.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "browserstate/pathresolution.h"
#include "common/cancelflag.h"
#include "platform/dirnames.h"

class QThreadPool;

namespace brindlex {

// One entry of a folder listing: its path and the d_type the listing gave
// (DT_UNKNOWN when the file system tells none).
struct NameEntry {
    QByteArray path;
    unsigned char type = 0;
    bool operator==(const NameEntry&) const = default;
};

// A folder's listing as completions keep it: the names in one buffer, and
// what later keystrokes reuse, each made once per listing: the match keys of
// the names that are not plain ASCII (decomposed, marks removed, case
// folded; made on first use) and the name order of every entry that may be
// a folder (made by `rank()`, which the cache runs in the background for a
// large listing). Shared read-only between threads once listed.
class NameListing {
public:
    NameListing() = default;
    NameListing(QByteArray folder, platform::FolderNames names);
    // A listing of the named children (tests and other listers).
    static NameListing of(const QByteArray& folder, std::initializer_list<std::pair<const char*, unsigned char>> names);

    const QByteArray& folder() const { return folder_; }
    qsizetype size() const { return qsizetype(names_.size()); }
    QByteArrayView name(qsizetype i) const { return QByteArrayView(names_.name(i), qsizetype(names_.length(i))); }
    unsigned char type(qsizetype i) const { return names_.types[std::size_t(i)]; }
    bool isAscii(qsizetype i) const { return !nonAscii_[std::size_t(i)]; }
    // The folder's path joined with the name.
    QByteArray path(qsizetype i) const;
    NameEntry entry(qsizetype i) const { return NameEntry{path(i), type(i)}; }
    // The match key of a name that is not plain ASCII (empty for ASCII ones,
    // whose key is their bytes in lower case).
    const QString& foldedKey(qsizetype i) const;

    // The entries that are not known to be files, in name order (ties in
    // listing order); null until `rank()` has run.
    std::shared_ptr<const std::vector<std::uint32_t>> ranked() const;
    // Orders the entries once (any thread; a second call waits for the first).
    void rank() const;

private:
    struct Folded {
        std::once_flag once;
        std::vector<QString> keys;
    };
    struct Ranked {
        std::once_flag once;
        std::mutex lock;
        std::shared_ptr<const std::vector<std::uint32_t>> order;
    };
    QByteArray folder_;
    platform::FolderNames names_;
    std::vector<bool> nonAscii_;
    std::shared_ptr<Folded> folded_ = std::make_shared<Folded>();
    std::shared_ptr<Ranked> ranked_ = std::make_shared<Ranked>();
};

// One offered folder.
struct PathCompletion {
    QString name;    // the folder's name
    QString input;   // what accepting it puts into the field: folder part as typed, name, "/"
    QByteArray url;  // the folder's path as listed
    bool operator==(const PathCompletion&) const = default;
};

// A one-entry listing cache shared by the completions of one field. Any
// thread; the lock guards only the entry, the lister runs outside it.
class DirectoryNameCache {
public:
    using Listing = std::shared_ptr<const NameListing>;
    using Lister = std::function<NameListing(const QByteArray& folder, bool hidden)>;
    using IsFolder = std::function<bool(const NameEntry& entry)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DirectoryNameCache(Lister lister = defaultLister(), IsFolder isFolder = defaultIsFolder(),
                                Clock clock = &std::chrono::steady_clock::now);

    // The folder's entries, from the cache while the same folder with the same
    // hidden flag was listed less than `ttl` ago.
    Listing urls(const QByteArray& folder, bool hidden);
    bool isFolder(const NameEntry& entry) const { return isFolder_(entry); }

    static constexpr std::chrono::milliseconds ttl{2000};
    // A fresh listing with at least this many entries is ranked on the
    // navigation pool, so that the next keystrokes walk it in order.
    static constexpr qsizetype rankFrom = 4096;

    // Lists the folder's names with their d_type, dot-files only when asked;
    // an unreadable folder gives nothing. A large folder is read in parallel
    // where the file system allows it.
    static Lister defaultLister();
    // A directory entry is a folder; a link or an unknown type is stat'ed
    // (links followed); any other type is not.
    static IsFolder defaultIsFolder();

private:
    struct Entry {
        QByteArray dir;
        bool hidden = false;
        std::chrono::steady_clock::time_point at;
        Listing urls;
    };
    std::mutex lock_;
    std::optional<Entry> entry_;
    const Lister lister_;
    const IsFolder isFolder_;
    const Clock clock_;
};

// Name matching of completions: canonical decomposition, marks removed, case
// folded; `prefix` is matched at the start of `name`.
QString foldedForMatch(const QString& text);

// The completions of typed text (any thread): the subfolders of the folder the
// text points into whose names begin with what follows the last "/", in name
// order, at most `limit`. Stops early once `cancel` is set.
QList<PathCompletion> pathCompletions(const QString& text, const QByteArray& base,
                                      const std::optional<QByteArray>& home, bool showHidden, int limit,
                                      DirectoryNameCache& cache, const CancelFlagPtr& cancel = {});

// The subfolders of a folder in name order (links to folders count), at most
// `limit`; hidden ones only when asked. Any thread.
QList<QByteArray> subfolders(const QByteArray& folder, bool showHidden, int limit);

// The pool on which completions and crumb menus list folders: a few threads
// of their own, so a slow share never queues behind the panes' listings.
QThreadPool& navigationPool();

class PathEntryModel : public QObject {
    Q_OBJECT
public:
    PathEntryModel(const QString& text, const QByteArray& base, bool showHidden,
                   const std::optional<QByteArray>& home = std::nullopt,
                   std::shared_ptr<DirectoryNameCache> cache = std::make_shared<DirectoryNameCache>(),
                   QObject* parent = nullptr);
    ~PathEntryModel() override;

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QList<PathCompletion>& candidates() const { return candidates_; }
    const std::optional<int>& highlight() const { return highlight_; }
    const std::optional<QString>& error() const { return error_; }
    long long generation() const { return generation_; }
    const QByteArray& base() const { return base_; }
    DirectoryNameCache& nameCache() const { return *cache_; }

    // Starts computing the completions of the current text.
    void refreshCompletions();
    // Moves the highlight by the step, held within the list; without one the
    // down arrow enters at the top and the up arrow at the bottom.
    void moveHighlight(int step);
    // Takes the highlighted (else the first) completion into the text.
    void acceptCompletion();
    std::optional<PathCompletion> highlightedCandidate() const;
    // The clicked row, else the highlighted one, else the typed text resolved,
    // handed to `done` on the main thread. A row and an empty text answer at
    // once; the text is resolved on the navigation pool (the path may lie on
    // a share that does not answer), and its answer is dropped when the text
    // is edited, another commit starts or abandonCommit() is called first. A
    // path that leads nowhere sets the error before `done` runs.
    void commit(const std::optional<PathCompletion>& chosen, std::function<void(const PathResolution&)> done);
    void commit(std::function<void(const PathResolution&)> done) { commit(std::nullopt, std::move(done)); }
    // Drops the answer of a commit in flight (the field was left).
    void abandonCommit() { ++commitGeneration_; }

    // How typed text is resolved (any thread); resolveTypedPath unless a test
    // puts another in.
    using Resolver = std::function<PathResolution(const QString& text, const QByteArray& base,
                                                  const std::optional<QByteArray>& home)>;
    void setResolver(Resolver resolver) { resolver_ = std::move(resolver); }

    static constexpr int completionLimit = 8;

signals:
    void textChanged();
    void candidatesChanged();
    void highlightChanged();
    void errorChanged();

private:
    void apply(QList<PathCompletion> result);
    void setHighlight(const std::optional<int>& h);
    void setError(const std::optional<QString>& e);

    QString text_;
    QList<PathCompletion> candidates_;
    std::optional<int> highlight_;
    std::optional<QString> error_;
    long long generation_ = 0;
    long long commitGeneration_ = 0;
    Resolver resolver_;
    CancelFlagPtr running_;
    std::shared_ptr<DirectoryNameCache> cache_;
    QByteArray base_;
    bool showHidden_ = false;
    std::optional<QByteArray> home_;
};

}  // namespace brindlex
