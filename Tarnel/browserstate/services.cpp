// SPDX-License-Identifier: GPL-3.0-or-later
// The standard wiring of the model's services.
#include "browserstate/services.h"

#include <mutex>

#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#include "ai/ollamareachability.h"
#include "browser/filelister.h"
#include "browser/foldersize.h"
#include "browser/freespace.h"
#include "browser/fswatcher.h"
#include "browser/store.h"
#include "common/mainthread.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "platform/opener.h"
#include "platform/netmount.h"
#include "browser/iconkeys.h"
#include "common/apphooks.h"
#include "platform/volumes.h"

namespace brindlex {

namespace {

// The pane's folder watcher over the directory services' FSWatcher.
class FSWatch : public FolderWatch {
public:
    // Needs a watcher that is not null, since cancel() and lost() use it unchecked; makeWatcher
    // returns null itself rather than wrap an absent one.
    explicit FSWatch(std::unique_ptr<FSWatcher> w) : w_(std::move(w)) {}
    void cancel() override { w_->cancel(); }
    bool lost() const override { return w_->isLost(); }

private:
    std::unique_ptr<FSWatcher> w_;
};

}  // namespace

// Built once, on the first call, and then shared as const; C++ makes the initialisation of a local
// static safe against concurrent first calls.
std::shared_ptr<const ListingServices> ListingServices::standard() {
    static const std::shared_ptr<const ListingServices> s = [] {
        auto s = std::make_shared<ListingServices>();
        s->lister = [](const QByteArray& folder, bool showHidden, const std::function<bool()>& isCancelled) {
            return FileLister::list(folder, showHidden, isCancelled, FileLister::TagReading::later);
        };
        s->makeWatcher = [](const QByteArray& folder, std::function<void()> onChange) -> std::unique_ptr<FolderWatch> {
            auto w = FSWatcher::make(folder, std::move(onChange));
            if (!w) return nullptr;
            return std::make_unique<FSWatch>(std::move(w));
        };
        // The qualifier is needed: inside this struct's member function the plain name would find
        // the data member freeSpaceCaption, not the free function.
        s->freeSpaceCaption = [](const QByteArray& folder) { return brindlex::freeSpaceCaption(folder); };
        s->nearestExistingAncestor = [](const QByteArray& path) { return FileLister::nearestExistingAncestor(path); };
        s->cachedFolderSize = [](const QByteArray& key, Date modified) -> std::optional<std::int64_t> {
            if (auto m = FolderSizeCache::shared().lookupKey(key, modified)) return m->logical;
            return std::nullopt;
        };
        return s;
    }();
    return s;
}

StateStore& StateStore::shared() {
    static AppStateStore store(Store::shared());
    return store;
}

std::optional<Store::FView> AppStateStore::folderView(const QByteArray& folder) { return store_.folderView(folder); }

std::optional<QString> AppStateStore::folderViewMode(const QByteArray& folder) { return store_.folderViewMode(folder); }

void AppStateStore::setFolderSort(const QString& sortKey, bool ascending, const QByteArray& folder) {
    store_.setFolderSort(sortKey, ascending, folder);
}

void AppStateStore::setFolderViewMode(const QString& mode, const QByteArray& folder) {
    store_.setFolderViewMode(mode, folder);
}

void AppStateStore::recordVisit(const QByteArray& folder) { store_.recordVisit(folder); }

std::optional<Store::Session> AppStateStore::session() { return store_.session(); }

void AppStateStore::saveSession(const Store::Session& s) {
    store_.setSession(s);
    store_.write(s, QStringLiteral("session.json"));
}

// hasFullDiskAccess and unmountVolume are not set here. Calling an empty std::function throws
// std::bad_function_call, so callers must test these two first.
std::shared_ptr<const WindowServices> WindowServices::standard() {
    static const std::shared_ptr<const WindowServices> s = [] {
        auto s = std::make_shared<WindowServices>();
        // Turns Qt's text path into the file system's bytes, the form in which paths are passed
        // through these services.
        s->homeFolder = [] { return QFile::encodeName(QDir::homePath()); };
        s->mountedVolumes = [] { return VolumeEvents::instance().shown(); };
        s->boolDefault = [](const QString& key) { return platform::Defaults::standard().boolean(key.toStdString()); };
        s->setBoolDefault = [](const QString& key, bool value) {
            platform::Defaults::standard().setBool(key.toStdString(), value);
        };
        s->openFile = [](const QByteArray& path) { return platform::openWithDefault(path); };
        // The probe runs on a worker (it may take its 2 s); the window
        // records the answer on the main thread.
        s->probeOllama = [](std::function<void(bool)> done) {
            static QThreadPool* pool = makeLifetimePool("brindlex.ollama", 1);
            pool->start([done = std::move(done)] { done(OllamaReachability::shared().probe()); });
        };
        s->recordOllamaReachable = [](bool reachable) { OllamaReachability::shared().record(reachable); };
        s->startContentIndex = [] {
            // The hook may be unset; then the request does nothing.
            if (AppHooks::shared().startContentIndex) AppHooks::shared().startContentIndex();
        };
        s->makeIcon = [](const QString& key, const QByteArray& path, bool isFolder) {
            // Qualified for the same reason as freeSpaceCaption: the plain name would find the
            // struct's own makeIcon member.
            return QVariant::fromValue(brindlex::makeIcon(key, path, isFolder));
        };
        s->sendTelemetry = [](const QString& event, const QList<QPair<QString, QString>>& payload) {
            // The first pair with the name wins, and a missing name gives an empty string. A
            // "permissionState" event without "fda" is therefore sent as false.
            auto value = [&](const char* name) {
                for (const auto& [k, v] : payload)
                    if (k == QLatin1String(name)) return v.toStdString();
                return std::string();
            };
            // Only these two event names are passed on; others are dropped silently, so a new
            // event needs its own branch here.
            if (event == QLatin1String("permissionState"))
                Telemetry::send(Telemetry::Event::permissionState(value("fda") == "true"));
            else if (event == QLatin1String("permissionResult"))
                Telemetry::send(Telemetry::Event::permissionResult(value("kind"), value("status")));
        };
        return s;
    }();
    return s;
}

VolumeEvents& VolumeEvents::instance() {
    static VolumeEvents* events = new VolumeEvents;  // lives until exit, past the application object
    return *events;
}

namespace {
// Takes the whole mount table, unlike tableVolumes, which keeps the volumes shown to the user.
// rescan compares this list to notice changes among the hidden ones too.
std::vector<std::string> mountPoints() {
    std::vector<std::string> out;
    for (const platform::MountEntry& e : platform::readMountTable()) out.push_back(e.mountPoint);
    return out;
}

QList<QByteArray> tableVolumes() {
    QList<QByteArray> out;
    for (const platform::Volume& v : platform::shownVolumes(platform::readMountTable()))
        out.append(QByteArray::fromStdString(v.mountPoint.string()));
    return out;
}

QList<QByteArray> gioShares() {
    QList<QByteArray> out;
    for (const platform::ShareMount& m : platform::shareMounts()) out.append(QByteArray::fromStdString(m.folder.native()));
    return out;
}

// Adds a share only if its folder is not listed yet, so a mount known from both sources is
// announced once. Volumes "/" and "/mnt/a" with shares "/mnt/a" and "/mnt/b" give "/", "/mnt/a",
// "/mnt/b".
QList<QByteArray> withShares(QList<QByteArray> volumes, const QList<QByteArray>& shares) {
    for (const QByteArray& folder : shares)
        if (!volumes.contains(folder)) volumes.append(folder);
    return volumes;
}

// Guards gShareLister, which setShareLister writes and the pool's worker reads.
std::mutex gShareListerMutex;
std::function<QList<QByteArray>()> gShareLister;
}  // namespace

// known_ starts with the current table, so volumes mounted already are not announced. Shares are
// not in it, so the first answer announces those it adds. Without an application object nothing is
// monitored or asked.
VolumeEvents::VolumeEvents() : known_(tableVolumes()), table_(mountPoints()) {
    if (QCoreApplication::instance()) {
        monitor_ = std::make_unique<platform::MountMonitor>([this] { rescan(); });
        askShares();
    }
}

VolumeEvents::~VolumeEvents() = default;

QList<QByteArray> VolumeEvents::shownMountPoints() { return withShares(tableVolumes(), gioShares()); }

QList<QByteArray> VolumeEvents::shown() const { return withShares(tableVolumes(), shares_); }

void VolumeEvents::setShareLister(std::function<QList<QByteArray>()> lister) {
    std::lock_guard<std::mutex> g(gShareListerMutex);
    gShareLister = std::move(lister);
}

// The worker only fetches the list; shares_ and known_ are changed in the part posted to the main
// thread.
void VolumeEvents::askShares() {
    static QThreadPool* pool = makeLifetimePool("brindlex.volumes", 1);
    pool->start([this] {
        std::function<QList<QByteArray>()> lister;
        {
            // Copied under the lock and called after its release, so a slow lister does not hold
            // up setShareLister.
            std::lock_guard<std::mutex> g(gShareListerMutex);
            lister = gShareLister;
        }
        QList<QByteArray> shares = lister ? lister() : gioShares();
        // The events object lives until the process ends.
        postToMain([this, shares = std::move(shares)] {
            if (shares == shares_) return;
            shares_ = shares;
            // The table is read afresh, since it may have changed while the worker waited for its
            // answer.
            announce(withShares(tableVolumes(), shares_));
        });
    });
}

// known_ is replaced before the signals go out, so a slot that calls rescan() compares with the
// new list and does not repeat the same events. Departures come first: from "/", "/mnt/a" to "/",
// "/mnt/b" emits didUnmount for "/mnt/a", then didMount for "/mnt/b".
void VolumeEvents::announce(const QList<QByteArray>& now) {
    const QList<QByteArray> before = known_;
    known_ = now;
    for (const QByteArray& v : before)
        if (!now.contains(v)) emit didUnmount(v);
    for (const QByteArray& v : now)
        if (!before.contains(v)) emit didMount(v);
}

// Uses the shares of the last answer, so that they do not look unmounted while the new question is
// under way. The signals for single volumes precede mountTableChanged.
void VolumeEvents::rescan() {
    announce(withShares(tableVolumes(), shares_));
    std::vector<std::string> table = mountPoints();
    // The comparison heeds order, so the same mount points in another order also count as a
    // change.
    if (table != table_) {
        table_ = std::move(table);
        emit mountTableChanged();
    }
    if (QCoreApplication::instance()) askShares();
}

}  // namespace brindlex
