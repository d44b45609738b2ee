// SPDX-License-Identifier: GPL-3.0-or-later
#include "support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "browser/filelister.h"
#include "idlesearch.h"
#include "waiting.h"

namespace vxtest {

// Builds what the view tests run on: file items with consistent paths, a surface that does its row
// geometry by arithmetic, and a window cut off from disk listing, folder watching and telemetry.
// makeWindow() returns the window and hands out a plain pointer to its single pane, valid while
// the window keeps that pane. Rig adds a coordinator and a fake surface to it, and its show() sets
// items and refreshes at once.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs) { return testsupport::waitUntil(pred, timeoutMs); }

void settle(int ms) {
    // Runs the loop at least once: on a loaded machine the thread may not get
    // back to the loop until the time is already up.
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

FileItem file(const QByteArray& folderPath, const QString& name, qint64 size) {
    FileItem i;
    // The root folder adds no text of its own, so "a" in "/" becomes "/a" and not "//a".
    i.url = (folderPath == "/" ? QByteArray() : folderPath) + '/' + QFile::encodeName(name);
    i.name = name;
    i.size = size;
    i.kind = QStringLiteral("文件");
    i.isHidden = name.startsWith('.');
    return i;
}

FileItem folder(const QByteArray& parent, const QString& name) {
    FileItem i = file(parent, name);
    i.isDir = true;
    i.kind = QStringLiteral("文件夹");
    return i;
}

QList<FileItem> files(const QByteArray& f, const QStringList& n) {
    QList<FileItem> out;
    for (const QString& s : n) out << file(f, s);
    return out;
}

QStringList numberedNames(int count, int digits) {
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out << QString("file %1.txt").arg(i, digits, 10, QChar('0'));
    return out;
}

QStringList names(const QList<FileItem>& items) {
    QStringList out;
    for (const FileItem& i : items) out << i.name;
    return out;
}

std::pair<int, int> FakeSurface::rowsInRect(const QRectF& r) const {
    const int n = int(c_->items().size());
    if (n == 0) return {0, 0};
    const int first = std::clamp(int(r.top() / kRow), 0, n - 1);
    // The small subtraction leaves out a row that only touches the lower edge: from 0 to 440 the
    // last row is 19, giving {0, 20}. Both ends are clamped, so a rectangle past the rows still
    // yields one row.
    const int last = std::clamp(int((r.bottom() - 0.001) / kRow), 0, n - 1);
    return {first, last - first + 1};
}

// Scrolls by the least amount: with top at 0, row 20 ends at 462, so top becomes 22. A row already
// in view moves nothing.
void FakeSurface::scrollRowToVisible(int row) {
    scrolledTo << row;
    const double y = row * kRow;
    if (y < top) top = y;
    else if (y + kRow > top + height) top = y + kRow - height;
}

std::unique_ptr<BrowserState> makeWindow(const QByteArray& home, const QByteArray& folder, PaneState** pane) {
    // Works on a copy, so the replaced functions do not reach the shared standard services.
    auto listing = std::make_shared<ListingServices>(*ListingServices::standard());
    listing->lister = [](const QByteArray&, bool, const std::function<bool()>&) { return DirectoryListing{}; };
    listing->makeWatcher = [](const QByteArray&, std::function<void()>) { return std::unique_ptr<FolderWatch>(); };
    auto ws = std::make_shared<WindowServices>(*WindowServices::standard());
    ws->homeFolder = [home] { return home; };
    ws->sendTelemetry = [](const QString&, const QList<QPair<QString, QString>>&) {};
    auto window = std::make_unique<BrowserState>(listing, ws);
    PaneSlot slot;
    slot.tabs.append(window->makePane(folder));
    window->setPaneSlots({slot});
    *pane = window->paneSlots()[0].tabs[0].get();
    (*pane)->search().setEngines(testsupport::idleSearchEngines());
    return window;
}

Rig::Rig() {
    window = makeWindow(home, "/data/a", &pane);
    coordinator = std::make_unique<FileTableCoordinator>(pane, window.get(), &actions, sizes);
    surface = std::make_unique<FakeSurface>(coordinator.get());
    coordinator->setSurface(surface.get());
}

Rig::~Rig() {
    // The coordinator was given plain pointers to the pane, window and surface, so it goes before
    // them.
    coordinator.reset();
    window.reset();
    settle(2);
}

void Rig::show(const QList<FileItem>& items, const QByteArray& f) {
    // The folder changes before its items are set, so the items belong to the new folder.
    if (!f.isEmpty()) pane->setCurrent(f);
    pane->setItems(items);
    coordinator->refresh();
}

}  // namespace vxtest
