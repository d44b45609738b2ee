// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/watchagent.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include "ai/naming/analyzefile.h"
#include "ai/naming/namingservice.h"
#include "ai/naming/namingstore.h"
#include "ai/readability.h"
#include "ai/scenariokind.h"
#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "common/apphooks.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "fileops/placement.h"
#include "fileops/records.h"
#include "fileops/undorecorder.h"
#include "platform/defaults.h"
#include "platform/mounts.h"
#include "platform/text.h"
#include "platform/volumes.h"
#include "platform/xdgpaths.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

namespace {

constexpr const char* kEnabledKey = "agentEnabled";
constexpr const char* kFoldersKey = "watchedFolderPaths";

bool partialDownload(const QByteArray& name) {
    const auto [base, ext] = FileOps::splitName(name);
    const QByteArray lower = ext.toLower();
    for (const char* e : {"crdownload", "part", "download", "tmp", "partial"})
        if (lower == e) return true;
    return false;
}

bool exists(const QByteArray& path) {
    struct ::stat st;
    return ::lstat(path.constData(), &st) == 0;
}

QList<QByteArray> storedOrDefault(const platform::Defaults& d) {
    if (auto stored = d.texts(kFoldersKey)) {
        QList<QByteArray> out;
        for (const std::string& s : *stored) out.push_back(QByteArray::fromStdString(s));
        return out;
    }
    return WatchAgent::defaultFolderPaths();
}

void store(platform::Defaults& d, const QList<QByteArray>& folders) {
    std::vector<std::string> texts;
    for (const QByteArray& f : folders) texts.push_back(f.toStdString());
    d.setTexts(kFoldersKey, texts);
}

QThreadPool& agentPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives until exit
        p->setObjectName(QStringLiteral("brindlex.watch"));
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// The standard analysis: extraction, then the recogniser, whose one model
// question goes to the naming service.
std::optional<ScenarioAnalysis> standardAnalysis(const std::string& path, const std::string& model, bool allowDownload,
                                                 std::stop_token stop) {
    const NamingService service;
    const AskModel ask = [&service](const std::string& q, const std::string& c, const std::string& m,
                                    std::stop_token st) { return service.askModel(q, c, m, st); };
    return analyzeFile(path, model, allowDownload, stop, ask);
}

}  // namespace

std::optional<WatchAgent::Stamp> watchStamp(const QByteArray& path) {
    struct ::stat st;
    if (::lstat(path.constData(), &st) != 0) return std::nullopt;
    WatchAgent::Stamp s;
    s.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    s.size = st.st_size;
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.mode = st.st_mode;
    return s;
}

WatchAgent& WatchAgent::shared() {
    static WatchAgent* agent = new WatchAgent(Options{});  // lives as long as the process
    return *agent;
}

WatchAgent::WatchAgent(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return Clock::now(); };
    if (!options_.analyze) options_.analyze = standardAnalysis;
    if (!options_.runInBackground) options_.runInBackground = [](std::function<void()> job) {
        agentPool().start(std::move(job));
    };
    alive_ = std::make_shared<bool>(true);
    // The wait ends at its deadline, not at the next of a row of ticks.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &WatchAgent::tick);
}

WatchAgent::~WatchAgent() {
    *alive_ = false;
    stop();
}

WatchAgent::Clock::time_point WatchAgent::now() const { return options_.now(); }

WatchAgent::Clock::time_point WatchAgent::eventTime(const platform::TreeWatcher::Event& event) const {
    // The watcher times events on the steady clock; settling may run on
    // another (tests move theirs by hand): carry over the event's age. An
    // event without a time is taken as new.
    const Clock::time_point t = now();
    if (event.time == Clock::time_point{}) return t;
    const Clock::duration age = Clock::now() - event.time;
    return age > Clock::duration::zero() ? t - age : t;
}

WatchAgent::Clock::time_point WatchAgent::settleDeadline(Clock::time_point from) const {
    // A batch the watcher held for its latency comes with the rest of the
    // wait still to run, and the stamp taken on its arrival is compared at
    // the end of that rest. One that came later still (a busy main thread)
    // keeps as long a rest, so the comparison never spans nothing.
    const auto rest = std::max(std::chrono::duration_cast<Clock::duration>(kSettle - options_.latency),
                               Clock::duration::zero());
    return std::max(from + kSettle, now() + rest);
}

platform::Defaults& WatchAgent::defaults() const {
    return options_.defaults ? *options_.defaults : platform::Defaults::standard();
}

QList<QByteArray> WatchAgent::defaultFolderPaths() {
    return {QByteArray::fromStdString(platform::userFolder("DOWNLOAD").native()),
            QByteArray::fromStdString(platform::userFolder("DESKTOP").native())};
}

QList<QByteArray> WatchAgent::watchedFolders(const platform::Defaults& d) {
    QList<QByteArray> out;
    for (const QByteArray& f : storedOrDefault(d))
        if (!f.isEmpty() && exists(f)) out.push_back(f);
    return out;
}

QList<QByteArray> WatchAgent::watchedFolders() const { return watchedFolders(defaults()); }

bool WatchAgent::enabled() const { return defaults().boolean(kEnabledKey).value_or(false); }

void WatchAgent::setEnabled(bool on) {
    defaults().setBool(kEnabledKey, on);
    if (on)
        start();
    else
        stop();
}

bool WatchAgent::addFolder(const QByteArray& folder) {
    if (!platform::isValidUtf8(std::string_view(folder.constData(), static_cast<std::size_t>(folder.size()))))
        return false;
    QList<QByteArray> list = storedOrDefault(defaults());
    if (list.contains(folder)) return false;
    list.push_back(folder);
    store(defaults(), list);
    if (enabled()) start();
    return true;
}

void WatchAgent::removeFolder(const QByteArray& folder) {
    QList<QByteArray> list = storedOrDefault(defaults());
    list.removeAll(folder);
    store(defaults(), list);
    if (enabled()) start();
}

void WatchAgent::start() {
    stop();
    failedFolders_ = 0;
    QPointer<WatchAgent> guard(this);
    auto mounts = std::make_shared<const std::vector<platform::MountEntry>>(platform::readMountTable());
    for (const QByteArray& folder : watchedFolders()) {
        platform::TreeWatcher::Options o;
        o.latency = options_.latency;
        o.ignoreOwn = true;
        o.skipFolder = [mounts](const std::string& path) {
            const auto slash = path.rfind('/');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            return (!name.empty() && name[0] == '.') || isIgnoredFolder(path) || platform::isNetworkPath(*mounts, path);
        };
        int err = 0;
        auto watcher = platform::TreeWatcher::start(
            folder.toStdString(), std::move(o),
            [guard](std::vector<platform::TreeWatcher::Event> batch) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, batch = std::move(batch)] {
                        if (guard) guard->handleEvents(batch);
                    },
                    Qt::QueuedConnection);
            },
            &err);
        if (watcher)
            watchers_.push_back(std::move(watcher));
        else if (err != ENOENT && err != ENOTDIR)
            ++failedFolders_;  // no inotify, no watches left
    }
    emit watchingChanged();
}

void WatchAgent::stop() {
    for (auto& w : watchers_) w->cancel();
    const bool was = !watchers_.empty() || failedFolders_ != 0;
    watchers_.clear();
    failedFolders_ = 0;
    if (was) emit watchingChanged();
}

std::size_t WatchAgent::unwatchedFolders() const {
    std::size_t n = failedFolders_;
    for (const auto& w : watchers_) n += w->unwatchedCount();
    return n;
}

void WatchAgent::handleEvents(const std::vector<platform::TreeWatcher::Event>& batch) {
    using TW = platform::TreeWatcher;
    bool changed = false;
    for (const TW::Event& e : batch) {
        if (e.flags & TW::mustScanSubDirs) emit watchingChanged();
        if (!(e.flags & TW::itemIsFile)) continue;
        const QByteArray path = QByteArray::fromStdString(e.path);
        const Clock::time_point at = eventTime(e);
        // A change to a file that waits restarts its wait, from the change.
        if (e.flags & TW::itemModified) {
            auto it = settling_.find(path);
            if (it != settling_.end()) {
                it->second.deadline = std::max(it->second.deadline, settleDeadline(at));
                it->second.stamp = watchStamp(path);
                changed = true;
            }
        }
        if (!(e.flags & (TW::itemCreated | TW::itemRenamed))) continue;
        if (seen_.count(path)) continue;
        const QByteArray name = lastComponent(path);
        if (name.startsWith('.')) continue;
        if (isIgnoredFile(e.path)) continue;
        if (partialDownload(name)) continue;
        beginSettling(path, at);
        changed = true;
    }
    // Waits that began in a held batch may end before the one the timer
    // is set for (another folder's watcher delivered at once).
    if (changed) scheduleTick();
}

void WatchAgent::beginSettling(const QByteArray& path, Clock::time_point from) {
    settling_[path] = Settling{settleDeadline(from), watchStamp(path)};
    // A wait that begins now ends last of all: a timer that runs ends an
    // earlier one (handleEvents sets the timer for waits that began before).
    if (!timer_.isActive()) scheduleTick();
}

void WatchAgent::tick() {
    const auto t = now();
    std::vector<std::pair<QByteArray, Stamp>> ready;
    for (auto it = settling_.begin(); it != settling_.end();) {
        if (t < it->second.deadline) {
            ++it;
            continue;
        }
        const std::optional<Stamp> stamp = watchStamp(it->first);
        if (!stamp || !S_ISREG(stamp->mode) || seen_.count(it->first)) {
            it = settling_.erase(it);
            continue;
        }
        if (stamp != it->second.stamp) {  // changed without an event reaching us yet
            it->second = Settling{t + kSettle, stamp};
            ++it;
            continue;
        }
        ready.emplace_back(it->first, *stamp);
        it = settling_.erase(it);
    }
    scheduleTick();
    for (const auto& [path, stamp] : ready) {
        seen_.insert(path);
        propose(path, stamp);
    }
}

void WatchAgent::scheduleTick() {
    if (!options_.settleTimer) return;
    if (settling_.empty()) {
        timer_.stop();
        return;
    }
    // The earliest deadline; one moved later by a change comes round again.
    Clock::time_point first = Clock::time_point::max();
    for (const auto& [path, s] : settling_) first = std::min(first, s.deadline);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - now()).count();
    timer_.start(static_cast<int>(std::clamp<long long>(wait, 0, kSettle.count())));
}

void WatchAgent::propose(const QByteArray& path, const Stamp& stamp) {
    ++proposing_;
    const std::string model = defaults().text("preferredModel").value_or("qwen2.5:7b");
    QPointer<WatchAgent> guard(this);
    auto analyze = options_.analyze;
    options_.runInBackground([guard, analyze, path, stamp, model] {
        std::stop_source never;
        std::optional<ScenarioAnalysis> analysis = analyze(path.toStdString(), model, false, never.get_token());
        const std::optional<Stamp> after = watchStamp(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, path, stamp, after, analysis = std::move(analysis)] {
                if (guard) guard->finishProposal(path, stamp, after, analysis);
            },
            Qt::QueuedConnection);
    });
}

void WatchAgent::finishProposal(const QByteArray& path, const Stamp& stamp, const std::optional<Stamp>& after,
                                const std::optional<ScenarioAnalysis>& analysis) {
    --proposing_;
    if (!after) return;  // gone
    if (*after != stamp) {
        // Written or replaced while it was read: what was read is not the
        // file any more. It settles again.
        seen_.erase(path);
        beginSettling(path, now());
        return;
    }
    if (!analysis) return;
    const ScenarioMatch& m = analysis->match;
    if (m.kind == ScenarioKind::unknown || !m.renameReady || m.base.empty() || m.conf == ScenarioMatch::Conf::low)
        return;
    const QByteArray oldName = lastComponent(path);
    const auto [base, ext] = FileOps::splitName(oldName);
    const std::string composed = NamingStore::loadTemplate().compose(m.base, m.datePrefix, ext.toStdString());
    if (composed.empty() || composed == oldName.toStdString()) return;
    for (const Item& i : pending_)
        if (i.url == path) return;
    Item item;
    item.id = QUuid::createUuid();
    item.url = path;
    item.oldName = QFile::decodeName(oldName);
    item.newName = QString::fromStdString(composed);
    item.recognized = QString::fromStdString(m.recognized);
    item.kind = QString::fromUtf8(rawValue(m.kind).data(), static_cast<qsizetype>(rawValue(m.kind).size()));
    item.kindLabel = QString::fromStdString(title(m.kind));
    item.stamp = stamp;
    QList<Item> items = pending_;
    items.prepend(item);
    setPending(std::move(items));
    updateBadge();
}

void WatchAgent::setPending(QList<Item> items) {
    // Equality of items leaves out the id and the error: compare them too, so
    // that a new error or a replaced item is a change.
    bool same = items.size() == pending_.size();
    for (qsizetype i = 0; same && i < items.size(); ++i)
        same = items[i] == pending_[i] && items[i].id == pending_[i].id && items[i].lastError == pending_[i].lastError;
    if (same) return;
    pending_ = std::move(items);
    emit pendingChanged();
}

void WatchAgent::updateBadge() {
    if (AppHooks::shared().badgeUpdater) AppHooks::shared().badgeUpdater(static_cast<int>(pending_.size()));
}

void WatchAgent::dismiss(const QUuid& id) {
    QList<Item> items = pending_;
    items.removeIf([&](const Item& i) { return i.id == id; });
    setPending(std::move(items));
    updateBadge();
}

void WatchAgent::apply(const Item& item) {
    const QByteArray folder = parentPath(item.url);
    const std::optional<Stamp> stamp = watchStamp(item.url);
    if (!stamp) {
        dismiss(item.id);
        return;
    }
    if (*stamp != item.stamp) {
        // Another file, or other content, since the suggestion: the name was
        // meant for what was there. Nothing moves; the file is looked at anew.
        dismiss(item.id);
        seen_.erase(item.url);
        beginSettling(item.url, now());
        return;
    }
    const QByteArray name = QFile::encodeName(item.newName);
    QByteArray target = FileOps::uniqueURL(folder, name);
    if (target == item.url) {
        dismiss(item.id);
        return;
    }
    Telemetry::FlowTimer timer(Telemetry::Flow::fileMove);
    // The free name is free only at the test: a file that lands there
    // meanwhile makes the exclusive rename fail, and the next name is taken.
    platform::FsResult moved;
    for (int attempt = 0; attempt < 100; ++attempt) {
        moved = platform::renameExclusive(item.url.toStdString(), target.toStdString());
        if (moved.err != EEXIST) break;
        target = FileOps::uniqueURL(folder, name);
    }
    if (!moved) {
        QList<Item> items = pending_;
        for (Item& i : items)
            if (i.id == item.id) i.lastError = Lq("移动失败：%@", posixMessage(moved.err));
        setPending(std::move(items));
        Telemetry::send(Telemetry::Event::fileFiled(item.kind.toStdString(), false));
        timer.finish(false, Telemetry::reasonOfErrno(moved.err));
        return;
    }
    seen_.insert(target);
    if (auto* window = qobject_cast<BrowserState*>(AppHooks::shared().active.data())) {
        const TaskHostPtr host = WindowTaskHost::of(*window);
        if (!recordUndo(*host, LqKey("盯梢改名"), UndoKind::rename, {{item.url, target}}))
            host->setStatus(undoNotSavedText());
        host->reloadPanes();
    }
    Telemetry::send(Telemetry::Event::fileFiled(item.kind.toStdString(), true));
    timer.finish(true);
    dismiss(item.id);
}

}  // namespace brindlex
