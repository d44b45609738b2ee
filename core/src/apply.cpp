// SPDX-License-Identifier: GPL-3.0-or-later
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
//
// Crash safety: the journal always tells what the tree holds.
//  - Before the first operation, apply appends an "applying" record of the
//    transaction; that append is also the check that the journal can be
//    written at all. When it fails nothing is done.
//  - When an operation or the final "applied" append fails, the operations
//    already done are reversed, last first, and an "undone" record closes
//    the transaction. The error says how many were done and that they were
//    reversed (or why they could not be).
//  - A process killed part-way leaves "applying" as the newest record. Undo
//    accepts it: each operation is reversed only where its result is on disk
//    (the moved item at its target and its former place free, the made folder
//    present), and passed over where it never happened, so exactly what was
//    done is reversed.
//  - Undo checks that the journal can be written before it moves anything,
//    passes over operations that are already reversed (a retry after a kill
//    or after a failed "undone" append records "undone" without moving
//    anything), and when a step or the "undone" append fails it performs the
//    operations it had reversed again, so the tree matches the "applied"
//    record once more.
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

// Whether something is at the confined path (links not followed). A missing
// parent folder means nothing is there.
Result<bool> present(const OpenRoot& root, const Confined& c) {
    if (c.isRoot) return true;
    int err = 0;
    platform::Fd parent = detail::openParent(root, c, &err);
    if (!parent.valid()) {
        if (err == ENOENT || err == ENOTDIR) return false;
        if (detail::isEscape(err)) return detail::escapeError(c.text);
        return Error::system(err, c.path);
    }
    struct stat st;
    if (platform::fsSyscalls().fstatat(parent.get(), c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    return Error::system(errno, c.path);
}

// Moves a moved item back; the former place must be free.
Result<void> moveBack(const OpenRoot& root, const Confined& s, const Confined& t) {
    if (s.isRoot) return detail::escapeError(s.text);
    if (t.isRoot) return detail::escapeError(t.text);
    auto sp = parentOf(root, s);
    if (!sp) return sp.error();
    auto tp = parentOf(root, t);
    if (!tp) return tp.error();
    auto r = platform::renameExclusiveAt(tp->get(), t.name.c_str(), sp->get(), s.name.c_str());
    if (!r) {
        if (r.err == EEXIST || r.err == ENOTEMPTY) return Error::core(L("原路径已被占用：%@", s.text));
        return Error::system(r.err, r.err == ENOENT ? t.path : s.path);
    }
    return {};
}

// Performs one operation.
Result<void> perform(const OpenRoot& root, const BrindlexOperation& op) {
    if (op.kind == OpKind::mkdir) return makeFolder(root, op.to);
    if (op.from) return moveItem(root, *op.from, op.to);
    // Only a hand-edited plan gets here; still refuse a bad target.
    auto t = confined(op.to, root);
    if (!t) return t.error();
    return {};
}

// Reverses one operation where its result is on disk. Answers whether
// anything was changed: false when the operation is not in effect (it never
// ran, or it was reversed already).
Result<bool> reverse(const OpenRoot& root, const BrindlexOperation& op) {
    auto t = confined(op.to, root);
    if (!t) return t.error();
    if (op.kind == OpKind::mkdir) {
        if (t->isRoot) return detail::escapeError(op.to);
        auto there = present(root, *t);
        if (!there) return there.error();
        if (!*there) return false;
        if (auto r = removeMadeFolder(root, op.to); !r) return r.error();
        return true;
    }
    if (!op.from) return false;
    auto s = confined(*op.from, root);
    if (!s) return s.error();
    auto atFrom = present(root, *s);
    if (!atFrom) return atFrom.error();
    auto atTo = present(root, *t);
    if (!atTo) return atTo.error();
    if (*atFrom && !*atTo) return false;  // back in its place already, or never moved
    if (*atFrom) return Error::core(L("原路径已被占用：%@", *op.from));
    if (!*atTo) return Error::system(ENOENT, t->path);  // the moved item is gone
    if (auto r = moveBack(root, *s, *t); !r) return r.error();
    return true;
}

// Reverses operations [0, count) of the list, last first.
Result<void> reverseFirst(const OpenRoot& root, const std::vector<BrindlexOperation>& ops, size_t count) {
    for (size_t i = count; i-- > 0;)
        if (auto r = reverse(root, ops[i]); !r) return r.error();
    return {};
}

// An "applying" record closed after a failure: the tree is as before.
void closeReversed(Transaction t) {
    t.status = "undone";
    t.createdAt = now();
    (void)record(t);  // without it, "applying" stays newest and undo finds nothing in effect
}

// A core error with the text, carrying the errno of the failure behind it.
Error stopped(std::string text, const Error& cause) {
    Error e = Error::core(std::move(text));
    e.code = cause.code;
    return e;
}

Error applyStopped(const OpenRoot& root, const Transaction& intent, size_t done, const Error& cause) {
    const auto& ops = intent.operations;
    const auto count = static_cast<long long>(done), total = static_cast<long long>(ops.size());
    auto back = reverseFirst(root, ops, done);
    if (!back)
        return stopped(L("执行已停止：完成 %lld 项操作（共 %lld 项）后失败：%@；回退已完成的操作时又失败：%@。可用 bx undo %@ 回退已完成的操作",
                         count, total, cause.description(), back.error().description(), intent.id),
                       cause);
    closeReversed(intent);
    if (done == 0) return stopped(L("执行已停止，未执行任何操作：%@", cause.description()), cause);
    return stopped(L("执行已停止，已回退完成的 %lld 项操作（共 %lld 项），工作区未改变：%@", count, total,
                     cause.description()),
                   cause);
}

// Fails when the journal cannot be opened for appending, before anything is
// moved.
Result<void> journalWritable() {
    const auto file = BrindlexPaths::journal();
    platform::Fd fd(platform::fsSyscalls().openat(AT_FDCWD, file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0));
    if (!fd.valid()) return Error::system(errno, file.string());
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

    Transaction intent{newUUID(), p->id, p->workspace.id, "applying", now(), p->operations};
    if (auto r = record(intent); !r) return stopped(L("无法写入事务记录，未执行任何操作：%@", r.error().description()), r.error());

    const auto& ops = intent.operations;
    for (size_t i = 0; i < ops.size(); ++i)
        if (auto r = perform(*root, ops[i]); !r) return applyStopped(*root, intent, i, r.error());

    Transaction t = intent;
    t.status = "applied";
    t.createdAt = now();
    if (auto r = record(t); !r) return applyStopped(*root, intent, ops.size(), r.error());
    return t;
}

Result<Transaction> undo(const std::string& transactionID) {
    auto found = latestTransaction(transactionID);
    if (!found) return found.error();
    if (!*found) return Error::core(L("没有可回退的事务：%@", transactionID));
    const Transaction latest = std::move(**found);
    // "applying": a run that was killed; its operations are reversed where
    // they took effect.
    if (latest.status != "applied" && latest.status != "applying")
        return Error::collab(CollaborationError::alreadyUndone);

    auto ws = WorkspaceRegistry::shared().root(latest.workspaceID);
    if (!ws) return ws.error();
    // A workspace authorised after the transaction is not the one it ran in.
    if (ws->createdAt > latest.createdAt) return Error::collab(CollaborationError::workspaceRevoked);
    auto root = detail::openRoot(ws->path, true);
    if (!root) return root.error();
    if (auto r = journalWritable(); !r)
        return stopped(L("无法写入事务记录，未执行任何操作：%@", r.error().description()), r.error());

    const auto& ops = latest.operations;
    std::vector<size_t> reversed;  // in the order they were reversed
    auto restore = [&](const Error& cause) -> Error {
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
            if (auto r = perform(*root, ops[*it]); !r)
                return stopped(L("撤销中途失败：%@；恢复撤销前的状态时又失败：%@。再次运行 bx undo %@ 可继续撤销",
                                 cause.description(), r.error().description(), latest.id),
                               cause);
        return stopped(L("撤销未完成，工作区保持撤销前的状态：%@", cause.description()), cause);
    };
    for (size_t i = ops.size(); i-- > 0;) {
        auto r = reverse(*root, ops[i]);
        if (!r) {
            // Nothing reversed yet: the step's own error says it all.
            if (reversed.empty()) return r.error();
            return restore(r.error());
        }
        if (*r) reversed.push_back(i);
    }

    Transaction t = latest;
    t.status = "undone";
    t.createdAt = now();
    if (auto r = record(t); !r) return restore(r.error());
    return t;
}

}  // namespace brindlex::BrindlexCore
