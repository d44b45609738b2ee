// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/actionpanestate.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QElapsedTimer>
#include <QSet>
#include <QThreadPool>


#include "aiactions/namingdefaults.h"
#include "aiactions/rowproposals.h"
#include "browser/iconkeys.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/proposallookup.h"
#include "common/mainthread.h"
#include "common/telemetry.h"
#include "platform/apps.h"
#include "platform/defaults.h"
#include "platform/text.h"
#include "windowactions/fileactions.h"

namespace brindlex {

namespace {

// Keeps the state behind a pane's panel for the selected file: its recognised kind, a suggested
// name, the applications that open it and an on-demand name proposal. A selection change leads to
// loadSelection, which discards the previous file's state and starts the application listing and
// the lookup. Results come back later on the main thread and are dropped when the load generation,
// the alive flag or a stop token shows that they are out of date. Rename offers are tracked so
// that each ends in telemetry as accepted, edited or rejected. Application lists are cached per
// file type behind a mutex.
std::vector<std::string> graphemes(const QString& text) {
    // Composed form makes an accented letter typed as one code point equal to the same letter
    // built from two.
    std::string rest = text.normalized(QString::NormalizationForm_C).toStdString();
    std::vector<std::string> out;
    while (!rest.empty()) {
        std::string first = platform::firstGraphemes(rest, 1);
        // Taking one byte when no grapheme is found guarantees that the loop shrinks the rest and
        // ends.
        if (first.empty()) first = rest.substr(0, 1);
        rest.erase(0, first.size());
        out.push_back(std::move(first));
    }
    return out;
}

// The desktop's applications for a file, each once, by Name. Moving from
// file to file meets the same few types again and again: each type's list is
// kept until GIO tells that the applications or their associations changed
// (platform::watchApplications), and while it is kept it is known at once
// (knownDesktopApplications). A kept list is asked again after a while all
// the same, for what GIO does not tell: the program an entry's TryExec
// names, installed on its own (and every change, were the main loop one
// that does not run GLib's).
struct DesktopLists {
    struct Kept {
        QList<AppEntry> list;
        std::uint64_t changes = 0;  // GIO's change count when it was asked
        QElapsedTimer asked;
    };
    static constexpr qint64 kKeptMs = 30000;
    static constexpr qsizetype kTypes = 64;
    std::mutex lock;
    QHash<QString, Kept> byType;

    static DesktopLists& shared() {
        static DesktopLists lists;
        return lists;
    }
    // Returns a copy made under the lock, because the main thread and a listing job may both use
    // the table and keep() can clear it. An age of exactly kKeptMs already counts as old.
    std::optional<QList<AppEntry>> fresh(const QString& type) {
        const std::lock_guard hold(lock);
        const auto it = byType.constFind(type);
        if (it == byType.constEnd() || it->changes != platform::applicationsChangeCount() ||
            it->asked.elapsed() >= kKeptMs)
            return std::nullopt;
        return it->list;
    }
    void keep(const QString& type, const QList<AppEntry>& list, std::uint64_t changes) {
        const std::lock_guard hold(lock);
        // A 65th type empties the whole table rather than evicting one entry; refreshing a type
        // already held never does. The cost is only that lists are asked for again.
        if (byType.size() >= kTypes && !byType.contains(type)) byType.clear();
        Kept& kept = byType[type];
        kept.list = list;
        kept.changes = changes;
        kept.asked.start();
    }
};

QList<AppEntry> desktopApplicationsByName(const QByteArray& path) {
    DesktopLists& lists = DesktopLists::shared();
    const QString type = platform::mimeTypeOfFile(path);
    if (std::optional<QList<AppEntry>> known = lists.fresh(type)) return *known;
    // Counted before asking: a change told meanwhile makes this list old.
    const std::uint64_t changes = platform::applicationsChangeCount();
    QList<AppEntry> out;
    QSet<QString> seen;
    for (const platform::DesktopApp& app : platform::applicationsForType(type))
        if (!seen.contains(app.id)) {
            seen.insert(app.id);
            out.append(AppEntry{app.id, app.name, app.icon});
        }
    const QCollator collator = platform::listCollator();
    // The stable sort leaves applications whose names compare equal in the order the platform
    // returned them.
    std::stable_sort(out.begin(), out.end(),
                     [&](const AppEntry& a, const AppEntry& b) { return collator.compare(a.name, b.name) < 0; });
    lists.keep(type, out, changes);
    return out;
}

// The type comes from the name alone: asking it on the main thread reads
// nothing from the disk. Names that share their ending share one lookup of
// the type database (the answer platform::mimeTypeOfFile gives).
std::optional<QList<AppEntry>> knownDesktopApplications(const QByteArray& path) {
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole path as the name.
    return DesktopLists::shared().fresh(typeNameFor(QFile::decodeName(path.mid(path.lastIndexOf('/') + 1))));
}

}  // namespace

// Levenshtein distance counted in graphemes, keeping only the previous row of the table. For "ab"
// and "ac" the rows are 0 1 2, then 1 0 1, then 2 1 1, so the distance is 1.
long long editDistance(const QString& a, const QString& b) {
    const std::vector<std::string> s = graphemes(a), t = graphemes(b);
    if (s.empty()) return static_cast<long long>(t.size());
    if (t.empty()) return static_cast<long long>(s.size());
    std::vector<long long> row(t.size() + 1);
    for (std::size_t j = 0; j <= t.size(); ++j) row[j] = static_cast<long long>(j);
    for (std::size_t i = 1; i <= s.size(); ++i) {
        std::vector<long long> next(t.size() + 1);
        next[0] = static_cast<long long>(i);
        for (std::size_t j = 1; j <= t.size(); ++j)
            next[j] = s[i - 1] == t[j - 1] ? row[j - 1] : 1 + std::min({row[j - 1], row[j], next[j - 1]});
        row = std::move(next);
    }
    return row.back();
}

ActionPaneState::ActionPaneState(BrowserState& window, Options options, QObject* parent)
    : QObject(parent), window_(&window), options_(std::move(options)) {
    if (!options_.runInBackground) options_.runInBackground = runOnNamingPool;
    if (!options_.model) options_.model = preferredModelName;
    if (!options_.applications) {
        platform::watchApplications();  // on the main thread, where GIO tells its changes
        options_.applications = desktopApplicationsByName;
        // Set only together with the default lister: with a caller's own lister, the desktop cache
        // would answer in its place with lists it never produced.
        if (!options_.knownApplications) options_.knownApplications = knownDesktopApplications;
    }
    if (!options_.runListing)
        options_.runListing = [](std::function<void()> job) {
            static QThreadPool* pool = makeLifetimePool("brindlex.openwith", 1);
            pool->start(std::move(job));
        };
    readingDelay_.setSingleShot(true);
    connect(&readingDelay_, &QTimer::timeout, this, [this] {
        if (!thinking_) return;
        readingDue_ = true;
        emit changed(Part::lookup);
    });
    lookupDelay_.setSingleShot(true);
    // Qt's default coarse timers may drift by about five percent; the precise type keeps the pause
    // as asked.
    lookupDelay_.setTimerType(Qt::PreciseTimer);
    // The pause has been spent by the time this fires, so the lookup is told to run at once
    // instead of waiting debounceMs again.
    connect(&lookupDelay_, &QTimer::timeout, this, [this] { lookUp(loadGen_, lookupFor_, true); });
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&window, signal, this, [this] { bindPane(); });
    // The first binding also performs the first load, since loadedOnce_ is still false.
    bindPane();
}

// Pending callbacks hold their own reference to the alive flag, so they can read it after this
// object is gone and return before touching a member.
ActionPaneState::~ActionPaneState() {
    *alive_ = false;
    if (lookup_) lookup_->cancel();
    stopNaming();
}

// Naming has two stages and both must be stopped: the request for the file's analysis, then the
// proposal job, which sees only the stop token. Harmless when nothing is running.
void ActionPaneState::stopNaming() {
    if (namingRequest_) namingRequest_->cancel();
    namingRequest_.reset();
    if (namingStop_) namingStop_->request_stop();
    namingStop_.reset();
}

void ActionPaneState::bindPane() {
    // The old links go first; otherwise a pane that is no longer active would keep driving this
    // state.
    disconnect(selectionLink_);
    disconnect(itemsLink_);
    pane_ = window_ && !window_->paneSlots().isEmpty() ? window_->activePane() : nullptr;
    if (pane_) {
        selectionLink_ = connect(pane_, &PaneState::selectionChanged, this, [this] { selectionMoved(); });
        itemsLink_ = connect(pane_, &PaneState::itemsChanged, this, [this] { selectionMoved(); });
    }
    selectionMoved();
}

void ActionPaneState::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // However many moves came during the pause, they are replayed as one, and the flag is cleared
    // before the replay.
    if (!paused_ && std::exchange(moved_, false)) selectionMoved();
}

void ActionPaneState::selectionMoved() {
    if (paused_) {
        moved_ = true;
        return;
    }
    const std::optional<FileItem> item = singleItem();
    const std::optional<QByteArray> url = item ? std::optional(item->url) : std::nullopt;
    // Item changes arrive here too, so the same file is not loaded again and its match and
    // proposal survive. loadedOnce_ is needed because an empty selection equals the initial empty
    // loadedFor_, and the first load would be skipped.
    if (!loadedOnce_ || url != loadedFor_) {
        loadedOnce_ = true;
        loadedFor_ = url;
        loadSelection();  // tells its own change
        return;
    }
    emit changed();
}

BrowserState* ActionPaneState::window() const { return window_; }

ActionPaneState::Shown ActionPaneState::shown() const {
    if (!pane_) return Shown::hint;
    const qsizetype n = pane_->selectedCount();
    if (n >= 2) return Shown::batch;
    // A count of one whose item cannot be obtained falls back to the hint.
    return n == 1 && singleItem() ? Shown::single : Shown::hint;
}

std::optional<FileItem> ActionPaneState::singleItem() const {
    if (!pane_ || pane_->selectedCount() != 1) return std::nullopt;
    const QList<FileItem> items = pane_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return items.front();
}

void ActionPaneState::setOffer(const std::optional<std::string>& kind, const QByteArray& url) {
    offeredRenameKind_ = kind;
    offeredRenameURL_ = url;
}

void ActionPaneState::clearOffer() {
    offeredRenameKind_.reset();
    offeredRenameURL_.reset();
}

void ActionPaneState::clearProposal() {
    proposal_.reset();
    emit changed();
}

// Raising the generation first makes results still under way for the previous file recognisable as
// old. The previous file's state is then reset in full before anything is started for the new one,
// so a folder, an empty selection or a multiple selection ends with a blank page.
void ActionPaneState::loadSelection() {
    const long long gen = ++loadGen_;
    const std::optional<FileItem> item = singleItem();
    // Leaving a file whose offer is still open counts as a rejection. This has to run before
    // clearOffer, which forgets the kind and the file.
    if (offeredRenameURL_ && (!item || item->url != *offeredRenameURL_))
        Telemetry::send(Telemetry::Event::renameRejected(offeredRenameKind_.value_or("unknown")));
    clearOffer();
    editingSuggested_ = suggestedEditEmptyWarning_ = false;
    if (lookup_) lookup_->cancel();
    lookup_.reset();
    lookupDelay_.stop();
    stopNaming();
    match_.reset();
    thinking_ = naming_ = readingDue_ = false;
    readingDelay_.stop();
    proposal_.reset();
    proposedURL_.reset();
    apps_.clear();
    appsPending_ = false;
    if (!item || item->isDir || !window_) {
        emit changed();
        return;
    }
    // A list known at once comes with the page: the open-with button is
    // not disabled and enabled again, nor its menu emptied and filled.
    if (std::optional<QList<AppEntry>> known =
            options_.knownApplications ? options_.knownApplications(item->url) : std::nullopt)
        apps_ = std::move(*known);
    else
        listApplications(gen, item->url);
    match_ = window_->cachedProposal(item->url);
    thinking_ = !match_;
    // The reading text is held back for a moment so that a quick answer does not make it flash; a
    // delay of zero or less shows it at once.
    if (thinking_) {
        if (options_.readingDelayMs <= 0)
            readingDue_ = true;
        else
            readingDelay_.start(options_.readingDelayMs);
    }
    emit changed();
    // A file met for the first time waits out the pause on the kept timer;
    // a stored match (or no store) answers at once.
    if (match_ || !window_->scenarioStore) {
        lookUp(gen, item->url, false);
    } else {
        lookupFor_ = item->url;
        // A negative pause is treated as zero. Restarting this single-shot timer on each new file
        // means that stepping quickly through a list looks up only the file where the selection
        // rests.
        lookupDelay_.start(std::max(0, options_.debounceMs));
    }
}

void ActionPaneState::lookUp(long long gen, const QByteArray& url, bool now) {
    if (!window_ || gen != loadGen_) return;
    QPointer<ActionPaneState> self = this;
    auto done = [self, gen](std::optional<ScenarioMatch> m) {
        if (!self || self->loadGen_ != gen) return;
        // The lookup has ended: with nothing found the reading text goes too.
        self->thinking_ = self->readingDue_ = false;
        self->readingDelay_.stop();
        // An empty result does not erase a match that was already taken from the cache.
        if (m) self->match_ = std::move(m);
        emit self->changed(Part::lookup);
    };
    lookup_ = now ? window_->proposalNow(url, std::move(done))
                  : window_->proposal(url, options_.debounceMs, std::move(done));
}

void ActionPaneState::listApplications(long long gen, const QByteArray& url) {
    QPointer<ActionPaneState> self = this;
    appsPending_ = true;
    // The lister is copied into the job, so the worker never reads options_. The guarded pointer
    // is only carried along there and is tested back on the main thread.
    options_.runListing([self, gen, url, list = options_.applications] {
        QList<AppEntry> apps = list(url);
        postToMain([self, gen, apps = std::move(apps)]() mutable {
            if (!self || self->loadGen_ != gen) return;  // a list for a file no longer selected
            self->apps_ = std::move(apps);
            self->appsPending_ = false;
            emit self->changed(Part::apps);
        });
    });
}

void ActionPaneState::selectFirst(const QByteArray& url) {
    // A file that is already selected is left alone, so previewing it does not collapse a multiple
    // selection.
    if (pane_ && !pane_->selection().contains(url)) pane_->select({url});
}

void ActionPaneState::quickLook(const QByteArray& url) {
    if (!options_.quickLook) return;
    selectFirst(url);
    options_.quickLook({url});
}

std::string ActionPaneState::kindOfMatch() const {
    return match_ ? std::string(rawValue(match_->kind)) : std::string("unknown");
}

std::optional<QString> ActionPaneState::composedName(const FileItem& item) const {
    if (!match_ || !match_->renameReady || !options_.composeName) return std::nullopt;
    if (QString::fromStdString(match_->base).trimmed().isEmpty()) return std::nullopt;
    const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
    // The dot must not come first: "report.pdf" gives "pdf" and "a.tar.gz" gives "gz", while
    // ".bashrc" has its dot at 0 and gives no extension.
    const QString ext = dot > 0 ? item.name.mid(dot + 1) : QString();
    const QString name = options_.composeName(*match_, ext);
    if (name.trimmed().isEmpty()) return std::nullopt;
    return name;
}

void ActionPaneState::offer(const FileItem& item) {
    // Repeated calls for the same file send a single offered event, until the offer is cleared.
    if (offeredRenameURL_ == item.url) return;  // still on screen
    const std::string kind = kindOfMatch();
    Telemetry::send(Telemetry::Event::renameOffered(kind));
    setOffer(kind, item.url);
}

void ActionPaneState::accept(const FileItem& item, FileActions& actions) {
    const std::optional<QString> name = composedName(item);
    if (!name || !window_) return;
    Telemetry::send(Telemetry::Event::renameAccepted(kindOfMatch()));
    platform::Defaults::standard().setBool("hasAcceptedRename", true);
    // The offer is closed before the rename: the file's new path can trigger loadSelection, which
    // would report an offer still open as rejected.
    clearOffer();
    actions.rename(*window_, item, *name);
}

void ActionPaneState::beginEdit(const FileItem& item) {
    const std::optional<QString> name = composedName(item);
    if (!name) return;
    suggestedEdit_ = *name;
    editingSuggested_ = true;
    suggestedEditEmptyWarning_ = false;
    emit changed();
}

void ActionPaneState::cancelEdit() {
    editingSuggested_ = suggestedEditEmptyWarning_ = false;
    Telemetry::send(Telemetry::Event::renameRejected(kindOfMatch()));
    clearOffer();
    emit changed();
}

void ActionPaneState::skip() {
    Telemetry::send(Telemetry::Event::renameRejected(kindOfMatch()));
    clearOffer();
}

void ActionPaneState::applyEdit(const FileItem& item, FileActions& actions) {
    const std::optional<QString> name = composedName(item);
    if (!name || !window_) return;
    const QString edited = suggestedEdit_.trimmed();
    // Blank input does not rename. The suggested name is put back with a warning and editing stays
    // open, so a second apply without changes accepts the suggestion.
    if (edited.isEmpty()) {
        suggestedEdit_ = *name;
        suggestedEditEmptyWarning_ = true;
        emit changed();
        return;
    }
    suggestedEditEmptyWarning_ = editingSuggested_ = false;
    clearOffer();
    platform::Defaults::standard().setBool("hasAcceptedRename", true);
    const std::string kind = kindOfMatch();
    // An edit that ends at the suggested name, after trimming, is reported as an acceptance.
    // Otherwise only a bucket of the edit distance is sent, not the names.
    if (edited == *name)
        Telemetry::send(Telemetry::Event::renameAccepted(kind));
    else
        Telemetry::send(Telemetry::Event::renameEdited(kind, Telemetry::editBucket(editDistance(*name, edited))));
    actions.rename(*window_, item, edited);
    emit changed();
}

void ActionPaneState::file(const FileItem& item) {
    if (!match_ || !match_->filingReady || !match_->folderHint || !options_.fileInto) return;
    // The composed name may be none, in which case the file is handed over for filing without a
    // new name.
    options_.fileInto(item.url, composedName(item), QString::fromStdString(*match_->folderHint));
}

// Fetches the file's analysis from the store, runs propose on a background job, then delivers the
// proposal on the main thread. A second call while one is running does nothing, as does a call
// without a proposer or a store.
void ActionPaneState::nameThisFile(const FileItem& item) {
    if (naming_ || !options_.propose || !window_ || !window_->scenarioStore) return;
    const QByteArray url = item.url;
    // The proposal the row already shows, for this file as it is and this
    // model, is the answer the service would give again.
    if (std::optional<Proposal> row = RowProposals::of(*window_).current(item, options_.model())) {
        proposal_ = std::move(row);
        proposedURL_ = url;
        emit changed();
        return;
    }
    naming_ = true;
    proposal_.reset();
    proposedURL_.reset();
    emit changed();
    // Shared ownership keeps the stop source usable by the later stages after stopNaming has
    // released the member.
    auto stop = std::make_shared<std::stop_source>();
    namingStop_ = stop;
    const bool ready = options_.ready && options_.ready();
    auto finish = [this, alive = alive_, url](Proposal p) {
        if (!*alive) return;
        const std::optional<FileItem> now = singleItem();
        // The selection can move while the pane state is paused, without loadSelection stopping
        // this request, so the file is compared again here before the proposal is shown.
        if (!naming_ || !now || now->url != url) return;
        naming_ = false;
        proposal_ = std::move(p);
        proposedURL_ = url;
        emit changed();
    };
    namingRequest_ = window_->scenarioStore->analysis(
        url.toStdString(), options_.model(), false, ready,
        [this, alive = alive_, url, finish, stop](std::optional<ScenarioAnalysis> analysis) {
            if (!*alive || stop->stop_requested()) return;
            // Copied here on its way to the worker, which must not reach through this object: it
            // may be destroyed while the job runs.
            auto propose = options_.propose;
            options_.runInBackground([alive, url, propose, finish, stop, analysis = std::move(analysis)] {
                if (stop->stop_requested()) return;
                Proposal p = propose(url, analysis, stop->get_token());
                postToMain([alive, finish, stop, p = std::move(p)]() mutable {
                    // Tested again because a stop or the destructor may have come while the result
                    // was waiting for the main thread; alive is read only there, where it is also
                    // cleared.
                    if (*alive && !stop->stop_requested()) finish(std::move(p));
                });
            });
        });
}

}  // namespace brindlex
