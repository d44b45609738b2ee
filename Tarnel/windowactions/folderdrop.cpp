// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/folderdrop.h"

#include <filesystem>

#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/planning.h"
#include "platform/fs.h"
#include "platform/trash.h"
#include "platform/volumes.h"
#include "windowactions/trashactions.h"

namespace brindlex {

namespace {

// Decides what a drop on a folder does and starts the work. Empty paths and the target itself are
// left out first; then the items go to the trash, or resolveDropMode sorts them into a move group
// and a copy group, each planned and started separately. A forced mode wins over the Library rule,
// that rule over the user's habit, and the habit over comparing devices.
std::filesystem::path fsPath(const QByteArray& bytes) { return std::filesystem::path(bytes.toStdString()); }

// Lexical: a is b or lies below it (both standardised).
bool sameOrBelow(const QByteArray& a, const QByteArray& b) {
    if (a == b) return true;
    // The general test below would look for "//" here, which does not match a path such as /a.
    if (b == "/") return a.startsWith('/');
    // The slash keeps siblings apart: /a/bc is not below /a/b.
    return a.startsWith(b + '/');
}

bool defaultInsideTrash(const QByteArray& folder) {
    // Asks about an imagined child "x", because the question is whether an item placed in this
    // folder would lie in a trash.
    return platform::isInsideTrash(fsPath(childPath(standardizedPath(folder), "x")));
}

}  // namespace

DropMode forcedDropChoice(Qt::KeyboardModifiers modifiers) {
    // Tested first, so Control and Shift together mean copy.
    if (modifiers & Qt::ControlModifier) return DropMode::copy;
    if (modifiers & Qt::ShiftModifier) return DropMode::move;
    return DropMode::automatic;
}

QString dropStatusText(long long count, bool moved) {
    return moved ? Lq("已移动 %lld 项", count) : Lq("已拷贝 %lld 项", count);
}

bool dropMustCopy(const QByteArray& item, const QByteArray& into, const QByteArray& home) {
    // No packages here: the walk over enclosing packages never answers.
    const QByteArray s = standardizedPath(item);
    const QByteArray d = standardizedPath(into);
    const QByteArray library = childPath(standardizedPath(home), "Library");
    // With home /home/u, /home/u/Library/a dropped on /home/u/Docs must be copied, but dropped on
    // /home/u/Library/b it need not be. Items under the two subfolders tested next are exempt
    // wherever they go.
    if (!sameOrBelow(s, library)) return false;
    if (sameOrBelow(s, childPath(library, "Mobile Documents")) || sameOrBelow(s, childPath(library, "CloudStorage")))
        return false;
    return !sameOrBelow(d, library);
}

std::optional<std::uint64_t> dropDevice(const QByteArray& path, bool followLinks) {
    const auto table = platform::readMountTable();
    // For a network path the device comes from the mount table, so followLinks has no effect
    // there. No result means the device is unknown.
    if (platform::isNetworkPath(table, fsPath(path))) {
        if (auto mount = platform::mountContaining(table, fsPath(path))) return mount->device;
        return std::nullopt;
    }
    if (auto id = platform::identity(fsPath(path), followLinks)) return id->device;
    return std::nullopt;
}

FolderDrop::FolderDrop(BrowserState& window, DropServices services) : window_(&window), services_(std::move(services)) {
    // drop() calls insideTrash without testing it, so it has to be filled in here.
    if (!services_.insideTrash) services_.insideTrash = defaultInsideTrash;
    if (!services_.trash)
        services_.trash = [](BrowserState& w, const std::vector<QByteArray>& items) { moveToTrash(w, items); };
}

QByteArray FolderDrop::home() const {
    // A home given in the services wins over the window's. The result is empty when neither can
    // supply one.
    if (!services_.home.isEmpty()) return services_.home;
    if (window_ && window_->windowServices().homeFolder) return window_->windowServices().homeFolder();
    return {};
}

DropMode FolderDrop::resolveDropMode(const QByteArray& item, const QByteArray& into, DropMode mode) const {
    if (mode != DropMode::automatic) return mode;
    if (dropMustCopy(item, into, home())) return DropMode::copy;
    switch (services_.habit ? services_.habit() : DropDefault::automatic) {
    case DropDefault::move: return DropMode::move;
    case DropDefault::copy: return DropMode::copy;
    case DropDefault::automatic: break;
    }
    // A dropped link is itself the item to transfer, so it is not followed; the target folder is
    // followed to where the items would land.
    const auto from = services_.device ? services_.device(item, false) : std::nullopt;
    const auto to = services_.device ? services_.device(into, true) : std::nullopt;
    // Devices 5 and 5 give a move, 5 and 7 a copy. An unknown device on either side also gives a
    // copy, which leaves the source in place.
    return from && to && *from == *to ? DropMode::move : DropMode::copy;
}

void FolderDrop::drop(const QList<QByteArray>& paths, const QByteArray& into, DropMode mode) {
    if (!window_) return;
    // Both sides are standardised for the comparison, so another spelling of the same folder is
    // recognised too; kept holds the paths as they were given.
    const QByteArray target = standardizedPath(into);
    std::vector<QByteArray> kept;
    for (const QByteArray& p : paths)
        if (!p.isEmpty() && standardizedPath(p) != target) kept.push_back(p);
    if (kept.empty()) return;

    if (services_.insideTrash(target)) {
        // Items already in a Trash stay where they are.
        std::vector<QByteArray> items;
        for (const QByteArray& p : kept)
            if (!services_.insideTrash(parentPath(p))) items.push_back(p);
        if (!items.empty() && services_.trash) services_.trash(*window_, items);
        return;
    }

    std::vector<QByteArray> moves, copies;
    // Decided per item, so one automatic drop can move some items and copy others.
    for (const QByteArray& p : kept) (resolveDropMode(p, into, mode) == DropMode::move ? moves : copies).push_back(p);

    bool selectAfter = false;
    // The results are selected only if the active pane already shows the target folder.
    if (PaneState* active = window_->activePane()) selectAfter = standardizedPath(active->current()) == target;

    // Moves go first. A group whose plan is empty only skips its own turn, so the other group can
    // still start.
    for (const bool moving : {true, false}) {
        const std::vector<QByteArray>& group = moving ? moves : copies;
        if (group.empty()) continue;
        const TransferMode transferMode = moving ? TransferMode::move : TransferMode::copy;
        const char* name = moving ? "移动" : "拷贝";
        FileOps::TransferPlan plan = FileOps::planTransfer(group, into, transferMode);
        if (plan.entries.empty()) {
            const QString text = refusalStatus(plan.refusals);
            if (!text.isEmpty() && window_->status() != text) window_->setStatus(text);
            continue;
        }
        TransferRequest request;
        request.entries = plan.entries;
        request.mode = transferMode;
        request.destination = into;
        request.undoName = LqKey(name);
        request.reportLabel = Lq(name);
        request.selectResults = selectAfter;
        request.doneMessage = [moving](long long done) { return dropStatusText(done, moving); };
        // Refusals from a plan that still has entries travel with the request; the status line
        // above is only for a plan with none.
        request.earlierFailures = plan.refusals;
        if (services_.startTransfer) services_.startTransfer(*window_, std::move(request));
    }
}

}  // namespace brindlex
