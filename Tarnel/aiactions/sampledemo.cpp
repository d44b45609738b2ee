// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/sampledemo.h"

#include <memory>
#include <utility>
#include <vector>

#include <QFile>
#include <QPointer>

#include "ai/cache/scenariocache.h"
#include "ai/naming/namingstore.h"
#include "aiactions/namingdefaults.h"
#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "fileops/batch.h"
#include "fileops/filetaskcenter.h"
#include "fileops/tasks/renametask.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

namespace {

// The extension after the last full stop of a name (none for ".profile").
std::string extensionOf(const QString& name) {
    // Position 0 counts as no extension, and "notes." gives an empty one too; "a.tar.gz" gives
    // "gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toStdString() : std::string();
}

// The state of one reading, shared by the cache callbacks and the queued steps, so it outlives
// prepareSampleDemo() and needs no other owner.
struct Reading {
    QPointer<BrowserState> window;
    QList<QByteArray> urls;
    std::function<void(QList<DemoItem>)> done;
    QList<DemoItem> items;
    std::shared_ptr<ScenarioCache::Request> request;
};

// One step of the chain: takes a file off the list, asks for its analysis and queues the next step
// from the callback. Only one file is in hand at a time, which keeps the items in the order of the
// urls.
void readNext(const std::shared_ptr<Reading>& r) {
    if (!r->window) return;
    // A window without an analysis cache ends the reading like an exhausted list: `done` gets what
    // was gathered so far.
    if (r->urls.isEmpty() || !r->window->scenarioStore) {
        r->done(std::move(r->items));
        return;
    }
    const QByteArray url = r->urls.takeFirst();
    r->request = r->window->scenarioStore->analysis(
        std::string(url.constData(), static_cast<size_t>(url.size())), preferredModelName(), false, false,
        [r, url](std::optional<ScenarioAnalysis> analysis) {
            if (!r->window) return;
            // A file without an analysis adds no item, but the next step is still queued below, so
            // one failure does not end the chain.
            if (analysis) {
                const ScenarioMatch match = r->window->scenarioProposal(*analysis, url, true);
                const QString oldName = QFile::decodeName(lastComponent(url));
                if (match.kind != ScenarioKind::unknown && match.renameReady && !match.base.empty()) {
                    const QString name = QString::fromStdString(
                        NamingStore::loadTemplate().compose(match.base, match.datePrefix, extensionOf(oldName)));
                    // An item that keeps its name would be a rename onto itself, so it is left
                    // out.
                    if (!name.isEmpty() && name != oldName)
                        r->items.append(DemoItem{QUuid::createUuid(), url, oldName, name,
                                                 QString::fromStdString(match.recognized), true});
                }
            }
            // The next file after this call has returned: the cache may
            // answer a stored analysis inside analysis() itself.
            QMetaObject::invokeMethod(
                r->window.data(), [r] { readNext(r); }, Qt::QueuedConnection);
        });
}

}  // namespace

void prepareSampleDemo(BrowserState& window, const QList<QByteArray>& urls,
                       std::function<void(QList<DemoItem>)> done) {
    auto r = std::make_shared<Reading>();
    r->window = &window;
    // Files past the limit are dropped without notice: of 20 urls the first 12 are read.
    r->urls = urls.mid(0, sampleDemoFileLimit);
    r->done = std::move(done);
    // The first step runs at once, so with an empty list `done` is called before this function
    // returns.
    readNext(r);
}

void applyDemoRenames(BrowserState& window, const QList<DemoItem>& items) {
    std::vector<std::pair<QByteArray, QByteArray>> renames;
    for (const DemoItem& item : items)
        if (item.accept) renames.emplace_back(item.url, QFile::encodeName(item.newName));
    if (renames.empty()) return;
    const TaskHostPtr host = WindowTaskHost::of(window);
    // Counted before the task starts, so that finishBatchRename() can set the outcome against what
    // was asked for.
    const long long submitted = static_cast<long long>(renames.size());
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在重命名"), [renames](FileTaskControl& c) { return FileOps::renameItems(renames, c); },
        [host, submitted](FileTaskOutcome outcome) {
            finishBatchRename(host, outcome, submitted,
                              [](long long renamed) { return Lq("已重命名 %lld 个（可撤销）", renamed); });
        });
}

}  // namespace brindlex
