// SPDX-License-Identifier: GPL-3.0-or-later
#include "support.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "browser/pathkey.h"

namespace bxtest {

StatusTexts::StatusTexts(BrowserState& window) {
    QObject::connect(&window, &BrowserState::statusChanged, &context, [this, &window] { seen << window.status(); });
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void settle(int ms) {
    // Runs the loop at least once: on a loaded machine the thread may not get
    // back to the loop until the time is already up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

Date secondsAgo(int s) { return std::chrono::system_clock::now() - std::chrono::seconds(s); }

FileItem file(const QByteArray& folderPath, const QString& name, qint64 size, int ageSeconds) {
    FileItem i;
    i.url = (folderPath == "/" ? QByteArray() : folderPath) + '/' + QFile::encodeName(name);
    i.name = name;
    i.size = size;
    i.modified = i.created = i.added = secondsAgo(ageSeconds);
    i.kind = QStringLiteral("文件");
    return i;
}

FileItem folder(const QByteArray& parent, const QString& name) {
    FileItem i = file(parent, name);
    i.isDir = true;
    i.kind = QStringLiteral("文件夹");
    return i;
}

struct FakeLister::State {
    mutable std::mutex lock;
    mutable std::condition_variable cv;
    bool holding = false;
    std::map<QByteArray, DirectoryListing> listings;
    std::vector<QByteArray> folders;
    std::vector<bool> showHidden;
    std::vector<bool> released;
};

FakeLister::FakeLister() : s_(std::make_shared<State>()) {}
FakeLister::~FakeLister() { releaseAll(); }

ListingServices::Lister FakeLister::lister() const {
    std::shared_ptr<State> s = s_;
    return [s](const QByteArray& f, bool showHidden, const std::function<bool()>&) {
        std::unique_lock<std::mutex> g(s->lock);
        const std::size_t me = s->folders.size();
        s->folders.push_back(f);
        s->showHidden.push_back(showHidden);
        s->released.push_back(false);
        s->cv.notify_all();
        s->cv.wait(g, [&] { return !s->holding || s->released[me]; });
        auto it = s->listings.find(f);
        return it == s->listings.end() ? DirectoryListing{} : it->second;
    };
}

void FakeLister::set(const QByteArray& f, DirectoryListing listing) {
    std::lock_guard<std::mutex> g(s_->lock);
    s_->listings[f] = std::move(listing);
}

void FakeLister::hold() {
    std::lock_guard<std::mutex> g(s_->lock);
    s_->holding = true;
}

void FakeLister::release(int call) {
    std::lock_guard<std::mutex> g(s_->lock);
    if (call >= 0 && static_cast<std::size_t>(call) < s_->released.size()) s_->released[call] = true;
    s_->cv.notify_all();
}

void FakeLister::releaseAll() {
    std::lock_guard<std::mutex> g(s_->lock);
    s_->holding = false;
    s_->cv.notify_all();
}

int FakeLister::calls() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return static_cast<int>(s_->folders.size());
}

QByteArray FakeLister::folderOf(int call) const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->folders.at(call);
}

bool FakeLister::showHiddenOf(int call) const {
    std::lock_guard<std::mutex> g(s_->lock);
    return s_->showHidden.at(call);
}

bool FakeLister::waitForCalls(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(s_->lock);
    return s_->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                           [&] { return static_cast<int>(s_->folders.size()) >= n; });
}

namespace {
class FakeWatch : public FolderWatch {
public:
    explicit FakeWatch(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    ~FakeWatch() override { cancel(); }
    void cancel() override {
        if (onCancel_) onCancel_();
        onCancel_ = nullptr;
    }

private:
    std::function<void()> onCancel_;
};
}  // namespace

ListingServices::WatcherFactory FakeWatchers::factory() {
    std::shared_ptr<State> s = s_;
    return [s](const QByteArray& f, std::function<void()> onChange) -> std::unique_ptr<FolderWatch> {
        auto e = std::make_shared<Entry>();
        e->folder = f;
        e->onChange = std::move(onChange);
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->entries.push_back(e);
        }
        return std::make_unique<FakeWatch>([s, e] {
            std::lock_guard<std::mutex> g(s->lock);
            e->cancelled = true;
        });
    };
}

int FakeWatchers::made() const {
    std::lock_guard<std::mutex> g(s_->lock);
    return static_cast<int>(s_->entries.size());
}

int FakeWatchers::cancelled() const {
    std::lock_guard<std::mutex> g(s_->lock);
    int n = 0;
    for (auto& e : s_->entries) n += e->cancelled;
    return n;
}

bool FakeWatchers::fire(const QByteArray& f) {
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> g(s_->lock);
        for (auto it = s_->entries.rbegin(); it != s_->entries.rend(); ++it)
            if ((*it)->folder == f && !(*it)->cancelled) {
                fn = (*it)->onChange;
                break;
            }
    }
    if (!fn) return false;
    fn();
    return true;
}

std::optional<Store::FView> MemoryStateStore::folderView(const QByteArray& f) {
    auto it = views.find(f);
    if (it == views.end()) return std::nullopt;
    return it.value();
}

std::optional<QString> MemoryStateStore::folderViewMode(const QByteArray& f) {
    auto v = folderView(f);
    return v ? v->viewMode : std::nullopt;
}

void MemoryStateStore::setFolderSort(const QString& sortKey, bool ascending, const QByteArray& f) {
    Store::FView& e = views[f];
    e.sortKey = sortKey;
    e.asc = ascending;
    ++sortWrites;
}

void MemoryStateStore::setFolderViewMode(const QString& mode, const QByteArray& f) {
    Store::FView& e = views[f];
    if (e.viewMode == mode) return;
    e.viewMode = mode;
    ++modeWrites;
}

void MemoryStateStore::recordVisit(const QByteArray& f) { visits.append(f); }

void MemoryStateStore::saveSession(const Store::Session& s) {
    session_ = s;
    ++sessionWrites;
}

std::optional<int> FakeTable::row(const QByteArray& url) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (pathKey(rows_[i].url) == pathKey(url)) return i;
    return std::nullopt;
}

std::pair<int, int> FakeTable::rowsInRect(const QRectF& r) const {
    if (rows_.isEmpty()) return {0, 0};
    const int first = static_cast<int>(r.top() / rowHeight);
    const int last = std::min(static_cast<int>(rows_.size()) - 1, static_cast<int>(r.bottom() / rowHeight));
    if (first > last) return {first, 0};
    return {first, last - first + 1};
}

Rig::Rig() {
    listing = std::make_shared<ListingServices>();
    listing->lister = lister.lister();
    listing->makeWatcher = watchers.factory();
    listing->freeSpaceCaption = [](const QByteArray&) { return QStringLiteral("1 GB 可用"); };
    listing->nearestExistingAncestor = [](const QByteArray& p) {
        QByteArray q = p;
        while (q.size() > 1) {
            const int slash = static_cast<int>(q.lastIndexOf('/'));
            q = slash <= 0 ? QByteArray("/") : q.left(slash);
            if (QFileInfo(QFile::decodeName(q)).isDir()) return q;
        }
        return QByteArray("/");
    };
    windowServices = std::make_shared<WindowServices>();
    const QByteArray home = path("home");
    QDir().mkpath(QFile::decodeName(home));
    windowServices->homeFolder = [home] { return home; };
    windowServices->mountedVolumes = [] { return QList<QByteArray>{"/"}; };
    windowServices->boolDefault = [this](const QString& key) -> std::optional<bool> {
        auto it = defaults.find(key);
        if (it == defaults.end()) return std::nullopt;
        return it.value();
    };
    windowServices->setBoolDefault = [this](const QString& key, bool value) { defaults[key] = value; };
}

Rig::~Rig() {
    lister.releaseAll();
    window.reset();
    settle(5);
}

QByteArray Rig::path(const QString& relative) const {
    return QFile::encodeName(QDir::cleanPath(tmp.path() + "/" + relative));
}

QByteArray Rig::mkdir(const QString& relative) const {
    QDir().mkpath(tmp.path() + "/" + relative);
    return path(relative);
}

BrowserState& Rig::makeWindow() {
    window = std::make_unique<BrowserState>(listing, windowServices, &store);
    return *window;
}

PaneState* Rig::singlePane(const QByteArray& f) {
    if (!window) makeWindow();
    PaneSlot slot;
    slot.tabs.append(window->makePane(f));
    window->setPaneSlots({slot});
    return window->paneSlots()[0].tabs[0].get();
}

DirectoryListing listingOf(const QByteArray& folder, const QStringList& names) {
    DirectoryListing l;
    for (const QString& n : names) l.items.append(file(folder, n));
    return l;
}

bool idle(PaneState* pane) { return !pane->running && pane->phase().kind != LoadPhase::Kind::loading; }

QStringList names(const QList<FileItem>& items) {
    QStringList out;
    for (const FileItem& i : items) out << i.name;
    return out;
}

}  // namespace bxtest
