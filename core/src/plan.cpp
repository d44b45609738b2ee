// SPDX-License-Identifier: GPL-3.0-or-later
// Planning: checks a request against the registry and the disk, then stores
// it as a plan file. Nothing inside the workspace is changed, and on any
// failure no plan file is written.
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/json.h"
#include "brindlex/loc.h"
#include "brindlex/paths.h"
#include "brindlex/registry.h"
#include "confine.h"
#include "platform/fs.h"

namespace brindlex::BrindlexCore {

namespace {

enum class Presence { present, absent, parentMissing };

// Whether something (a link included, never followed) is at the confined
// path, looked at through a descriptor beneath the root.
Result<Presence> presence(const detail::OpenRoot& root, const detail::Confined& c) {
    if (c.isRoot) return Presence::present;
    if (!c.parentExists) return Presence::parentMissing;
    int err = 0;
    platform::Fd parent = detail::openParent(root, c, &err);
    if (!parent.valid()) {
        if (detail::isEscape(err)) return detail::escapeError(c.text);
        // A parent that is not a folder cannot hold the item either.
        if (err == ENOENT || err == ENOTDIR) return Presence::parentMissing;
        return Error::system(err, c.path);
    }
    struct stat st;
    if (platform::fsSyscalls().fstatat(parent.get(), c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Presence::present;
    if (errno == ENOENT) return Presence::absent;
    return Error::system(errno, c.path);
}

}  // namespace

Result<Plan> plan(const PlanRequest& request) {
    if (request.schemaVersion != 1 || request.operations.empty())
        return Error::core(L("计划必须为 schemaVersion=1 且包含操作"));

    auto ws = WorkspaceRegistry::shared().root(request.workspaceID);
    if (!ws) return ws.error();
    auto root = detail::openRoot(ws->path, true);
    if (!root) return root.error();

    std::set<std::string> claimed;
    for (const auto& op : request.operations) {
        auto target = detail::confine(op.to, root->path, root->real);
        if (!target) return target.error();
        if (claimed.count(target->path)) return Error::core(L("目标已存在：%@", op.to));
        auto t = presence(*root, *target);
        if (!t) return t.error();
        if (*t == Presence::present) return Error::core(L("目标已存在：%@", op.to));
        if (*t == Presence::parentMissing) return Error::core(L("目标父目录不存在：%@", op.to));
        claimed.insert(target->path);

        if (op.kind == OpKind::move || op.kind == OpKind::rename) {
            if (!op.from) return Error::core(L("%@ 需要 from", std::string(opKindText(op.kind))));
            auto source = detail::confine(*op.from, root->path, root->real);
            if (!source) return source.error();
            // The root itself cannot be moved: its parent lies outside.
            if (source->isRoot) return detail::escapeError(*op.from);
            auto s = presence(*root, *source);
            if (!s) return s.error();
            if (*s != Presence::present) return Error::core(L("源文件不存在：%@", *op.from));
        }
    }

    Plan p{newUUID(), ws.value(), now(), request.operations};
    if (auto r = BrindlexPaths::prepare(); !r) return r.error();
    const auto file = BrindlexPaths::plans() / (p.id + ".json");
    if (auto r = platform::replaceAtomically(file, writePretty(toJson(p)), 0644); !r)
        return Error::system(r.err, file.string());
    return p;
}

}  // namespace brindlex::BrindlexCore
