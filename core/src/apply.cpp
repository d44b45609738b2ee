// Applying and undoing plans.
//
// Safety rules:
//  1. every path is confined again at the moment of use, and every file call
//     is made relative to a parent descriptor opened beneath the root;
//  2. nothing is overwritten: folders are made with mkdirat, items are moved
//     with renameat2(RENAME_NOREPLACE); a move across file systems fails
//     (EXDEV) without copying anything;
//  3. a folder made by a plan is removed only when it is empty (rmdir);
//  4. a move is reversed only when its former place is free.
// The first failure stops the run; what was done stays done and nothing is
// journalled.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/paths.h"
#include "brindlex/registry.h"
#include "confine.h"
#include "platform/dirlist.h"
#include "platform/fs.h"

namespace brindlex::BrindlexCore {

namespace {

using detail::Confined;
using detail::OpenRoot;

Result<Confined> confined(const std::string& text, const OpenRoot& root) {
    return detail::confine(text, root.path, root.real);
}

// The parent of a confined path, opened beneath the root; missing folders
// are reported against the path itself.
Result<platform::Fd> parentOf(const OpenRoot& root, const Confined& c) {
    int err = 0;
    platform::Fd fd = detail::openParent(root, c, &err);
    if (fd.valid()) return fd;
    if (detail::isEscape(err)) return detail::escapeError(c.text);
    return Error::system(err, c.path);
}

Result<void> makeFolder(const OpenRoot& root, const std::string& to) {
    auto t = confined(to, root);
    if (!t) return t.error();
    if (t->isRoot) return Error::system(EEXIST, t->path);
    auto parent = parentOf(root, *t);
    if (!parent) return parent.error();
    if (platform::fsSyscalls().mkdirat(parent->get(), t->name.c_str(), 0777) != 0) return Error::system(errno, t->path);
    return {};
}

Result<void> moveItem(const OpenRoot& root, const std::string& from, const std::string& to) {
    auto t = confined(to, root);
    if (!t) return t.error();
    auto s = confined(from, root);
    if (!s) return s.error();
    if (s->isRoot) return detail::escapeError(from);
    if (t->isRoot) return Error::system(EEXIST, t->path);
    auto sp = parentOf(root, *s);
    if (!sp) return sp.error();
    auto tp = parentOf(root, *t);
    if (!tp) return tp.error();
    auto r = platform::renameExclusiveAt(sp->get(), s->name.c_str(), tp->get(), t->name.c_str());
    if (!r) return Error::system(r.err, (r.err == EEXIST || r.err == ENOTEMPTY) ? t->path : s->path);
    return {};
}

Result<void> removeMadeFolder(const OpenRoot& root, const std::string& to) {
    auto t = confined(to, root);
    if (!t) return t.error();
    if (t->isRoot) return detail::escapeError(to);
    auto parent = parentOf(root, *t);
    if (!parent) return parent.error();
    const auto& calls = platform::fsSyscalls();
    platform::Fd dir(calls.openat(parent->get(), t->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!dir.valid()) return Error::system(errno, t->path);
    bool empty = true;
    const int listErr = platform::forEachName(dir.get(), [&](const char*, std::size_t, unsigned char) {
        empty = false;  // hidden entries count too
        return false;
    });
    if (listErr) return Error::system(listErr, t->path);
    if (!empty) return Error::core(L("目录非空，无法安全回退：%@", to));
    // rmdir refuses a folder that filled up meanwhile.
    if (calls.unlinkat(parent->get(), t->name.c_str(), AT_REMOVEDIR) != 0) return Error::system(errno, t->path);
    return {};
}

Result<void> moveBack(const OpenRoot& root, const std::string& from, const std::string& to) {
    auto t = confined(to, root);
    if (!t) return t.error();
    auto s = confined(from, root);
    if (!s) return s.error();
    if (s->isRoot) return detail::escapeError(from);
    if (t->isRoot) return detail::escapeError(to);
    auto sp = parentOf(root, *s);
    if (!sp) return sp.error();
    struct stat st;
    if (platform::fsSyscalls().fstatat(sp->get(), s->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Error::core(L("原路径已被占用：%@", from));
    auto tp = parentOf(root, *t);
    if (!tp) return tp.error();
    auto r = platform::renameExclusiveAt(tp->get(), t->name.c_str(), sp->get(), s->name.c_str());
    if (!r) {
        if (r.err == EEXIST || r.err == ENOTEMPTY) return Error::core(L("原路径已被占用：%@", from));
        return Error::system(r.err, r.err == ENOENT ? t->path : s->path);
    }
    return {};
}

}  // namespace

Result<Transaction> apply(const std::string& planID) {
    const auto file = BrindlexPaths::plans() / (planID + ".json");
    // Only a UUID names a plan, so the name cannot reach outside "plans".
    if (!isUUID(planID)) return Error::system(ENOENT, file.string());
    std::string text;
    // A link in place of a plan is no plan.
    if (auto r = platform::readFile(file, text, 64u << 20, platform::Links::refuse); !r)
        return Error::system(r.err == ELOOP ? ENOENT : r.err, file.string());
    auto j = parseJson(text);
    if (!j) return j.error();
    auto p = planFromJson(*j);
    if (!p) return p.error();

    auto ws = WorkspaceRegistry::shared().root(p->workspace.id);
    if (!ws) return Error::collab(CollaborationError::workspaceRevoked);
    if (ws->path != p->workspace.path) return Error::collab(CollaborationError::workspaceRevoked);
    auto root = detail::openRoot(ws->path, true);
    if (!root) return root.error();

    for (const auto& op : p->operations) {
        Result<void> r;
        if (op.kind == OpKind::mkdir) r = makeFolder(*root, op.to);
        else if (op.from) r = moveItem(*root, *op.from, op.to);
        else {
            // Only a hand-edited plan gets here; still refuse a bad target.
            auto t = confined(op.to, *root);
            if (!t) r = t.error();
        }
        if (!r) return r.error();
    }

    Transaction t{newUUID(), p->id, p->workspace.id, "applied", now(), p->operations};
    if (auto r = record(t); !r) return r.error();
    return t;
}

Result<Transaction> undo(const std::string& transactionID) {
    auto all = history();
    if (!all) return all.error();
    const Transaction* latest = nullptr;
    for (auto it = all->rbegin(); it != all->rend(); ++it)
        if (it->id == transactionID) {
            latest = &*it;
            break;
        }
    if (!latest) return Error::core(L("没有可回退的事务：%@", transactionID));
    if (latest->status != "applied") return Error::collab(CollaborationError::alreadyUndone);

    auto ws = WorkspaceRegistry::shared().root(latest->workspaceID);
    if (!ws) return ws.error();
    // A workspace authorised after the transaction is not the one it ran in.
    if (ws->createdAt > latest->createdAt) return Error::collab(CollaborationError::workspaceRevoked);
    auto root = detail::openRoot(ws->path, true);
    if (!root) return root.error();

    for (auto it = latest->operations.rbegin(); it != latest->operations.rend(); ++it) {
        Result<void> r;
        if (it->kind == OpKind::mkdir) r = removeMadeFolder(*root, it->to);
        else if (it->from) r = moveBack(*root, *it->from, it->to);
        else {
            auto t = confined(it->to, *root);
            if (!t) r = t.error();
        }
        if (!r) return r.error();
    }

    Transaction t = *latest;
    t.status = "undone";
    t.createdAt = now();
    if (auto r = record(t); !r) return r.error();
    return t;
}

}  // namespace brindlex::BrindlexCore
