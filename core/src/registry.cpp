// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of authorised workspaces and the textual path tests.
//
// The registry holds nothing in memory: every operation reads
// "workspaces.json" again, and every change replaces the whole file
// atomically, so a reader in another program sees the old or the new list.
#include "brindlex/registry.h"

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "brindlex/json.h"
#include "brindlex/loc.h"
#include "brindlex/paths.h"
#include "platform/fileinfo.h"
#include "platform/fs.h"
#include "platform/pathtext.h"
#include "platform/text.h"
#include "registry_internal.h"

namespace brindlex {
namespace fs = std::filesystem;

std::string standardizePath(std::string_view p) {
    return platform::standardizedPath(p, platform::RelativePaths::fromRoot);
}

namespace detail {

// Purely textual, with no link followed: an empty path becomes the current folder, and when that
// folder cannot be read, "/" is the base.
std::string absoluteStandardized(std::string_view path) {
    std::string p(path);
    if (p.empty() || p[0] != '/') {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        p = (ec ? std::string("/") : cwd.string()) + "/" + p;
    }
    return standardizePath(p);
}

std::string absoluteAsGiven(std::string_view path) {
    std::string p(path);
    if (p.empty() || p[0] != '/') {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        p = (ec ? std::string("/") : cwd.string()) + "/" + p;
    }
    // Left unstandardized because folding "link/.." as text would drop the link before the kernel
    // could follow it.
    return p;
}

namespace {

// The first `keep` components as an absolute path: {"usr", "lib"} with keep 1 gives "/usr". `keep`
// must not exceed parts.size().
std::string prefixPath(const std::vector<std::string>& parts, size_t keep) {
    if (keep == 0) return "/";
    std::string head;
    for (size_t k = 0; k < keep; ++k) head += "/" + parts[k];
    return head;
}

}  // namespace

ResolvedPrefix resolvePrefix(const std::vector<std::string>& parts, size_t minKeep) {
    ResolvedPrefix out;
    const size_t n = parts.size();
    if (minKeep > n) minKeep = n;
    int err = 0;
    std::string head = prefixPath(parts, n);
    // The whole path is tried first, so a path that exists costs one call and leaves err at 0.
    if (auto real = platform::realPath(head, &err)) {
        out.ok = true;
        out.keep = n;
        out.real = real->string();
        return out;
    }
    size_t hi = n;
    out.err = err;
    out.failed = head;
    // No shorter part is allowed here, so the failure of the whole path is the answer.
    if (minKeep == n) return out;
    size_t lo = minKeep;
    head = prefixPath(parts, lo);
    // The shortest allowed part must resolve before the search starts; if it does not, err and
    // failed describe that part instead of the whole path.
    auto lowReal = platform::realPath(head, &err);
    if (!lowReal) {
        out.keep = lo;
        out.err = err;
        out.failed = head;
        return out;
    }
    std::string real = lowReal->string();
    // Throughout, the first lo components resolve and the first hi do not, and out.err belongs to
    // hi. With five components of which two exist and minKeep 0, mid 2 succeeds, then mid 3 fails;
    // the loop stops at lo 2, hi 3, with the error of three components.
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        head = prefixPath(parts, mid);
        if (auto r = platform::realPath(head, &err)) {
            lo = mid;
            real = r->string();
        } else {
            hi = mid;
            out.err = err;
            out.failed = head;
        }
    }
    out.ok = true;
    out.keep = lo;
    out.real = std::move(real);
    return out;
}

std::string resolveExisting(const std::string& absolute) {
    if (auto real = platform::realPath(absolute)) return real->string();
    // The components as given; "." and empty ones mean nothing to the kernel.
    const std::vector<std::string> parts = platform::pathComponents(absolute);
    // The longest part that resolves; what does not exist cannot be a link,
    // so the rest is appended as text.
    ResolvedPrefix found = resolvePrefix(parts, 0);
    // Reached when not even "/" resolves; the text alone then has to do.
    if (!found.ok) return standardizePath(absolute);
    std::string out = found.real;
    // If "/a/link" leads to "/b" and "new" is missing, "/a/link/new/f" becomes "/b/new/f".
    for (size_t k = found.keep; k < parts.size(); ++k) out += "/" + parts[k];
    return standardizePath(out);
}

}  // namespace detail

// Compares text only, so a caller that cares about links must resolve both paths first. A folder
// counts as inside itself.
bool inside(std::string_view path, std::string_view root) {
    const std::string p = detail::absoluteStandardized(path);
    const std::string r = detail::absoluteStandardized(root);
    if (p == r) return true;
    if (r == "/") return true;  // every absolute path lies below "/"
    // The separator check keeps siblings out: for root "/data/work", "/data/workshop" shares all
    // 10 characters but has 's' at index 10. Root "/" would fail this test, hence its own case
    // above.
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// Joins the pieces with "-", so "my" and "notes" give "my-notes". The result may repeat between
// workspaces; add() makes it unique.
std::string workspaceSlug(std::string_view name) {
    auto pieces = platform::lettersAndNumbersPieces(platform::lowercased(name));
    if (pieces.empty()) return "workspace";
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += '-';
        out += pieces[i];
    }
    return out;
}

WorkspaceRegistry& WorkspaceRegistry::shared() {
    static WorkspaceRegistry instance;
    return instance;
}

namespace {

Result<void> writeList(const std::vector<Workspace>& list) {
    if (auto p = BrindlexPaths::prepare(); !p) return p.error();
    nlohmann::json a = nlohmann::json::array();
    for (const auto& w : list) a.push_back(toJson(w));
    const fs::path file = BrindlexPaths::roots();
    if (auto r = platform::replaceAtomically(file, writePretty(a), 0644); !r)
        return Error::system(r.err, file.string());
    return {};
}

}  // namespace

Result<std::vector<Workspace>> WorkspaceRegistry::list() const {
    // Reading creates nothing: a read-only or absent base folder is simply
    // an empty registry.
    const fs::path file = BrindlexPaths::roots();
    std::string text;
    if (auto r = platform::readFile(file, text, 64ull << 20); !r) {
        // Only a missing file means an empty list. Other failures must stay errors, since add()
        // and remove() write back what they read here and would otherwise replace the existing
        // entries.
        if (r.err == ENOENT) return std::vector<Workspace>{};
        return Error::system(r.err, file.string());
    }
    auto j = parseJson(text);
    if (!j) return j.error();
    return workspacesFromJson(*j);
}

Result<Workspace> WorkspaceRegistry::add(const fs::path& folder) const {
    const std::string standardized = detail::absoluteStandardized(folder.string());
    int err = 0;
    // Resolved as the kernel reads the path, so "link/.." is the parent of
    // the link's target.
    auto real = platform::realPath(detail::absoluteAsGiven(folder.string()), &err);
    const std::string p = real ? real->string() : standardized;
    auto st = platform::statPath(p, true);
    // `real` is tested as well as the stat, because the fallback text in p can name a folder that
    // exists although the kernel could not resolve the path given.
    if (!real || !st || !st->isDirectory()) return Error::core(L("不是文件夹：%@", p));

    auto current = list();
    if (!current) return current.error();
    std::vector<Workspace> entries = std::move(current.value());
    // Plain string equality is enough for paths stored by add(), as two spellings of one folder
    // resolve to the same real path.
    for (const auto& w : entries)
        if (w.path == p) return Error::core(L("工作区已存在：%@", p));

    const std::string name = fs::path(p).filename().string();
    const std::string slug = workspaceSlug(name);
    std::string candidate = slug;
    // With "notes" and "notes-2" taken, the third gets "notes-3". Counting restarts at 2 on each
    // call, so an id freed by remove() can be given out again.
    for (long long counter = 2;; ++counter) {
        bool taken = false;
        for (const auto& w : entries)
            if (w.id == candidate) { taken = true; break; }
        if (!taken) break;
        candidate = slug + "-" + std::to_string(counter);
    }

    Workspace w{candidate, name, p, now()};
    entries.push_back(w);
    if (auto r = writeList(entries); !r) return r.error();
    return w;
}

Result<void> WorkspaceRegistry::remove(const std::string& id) const {
    auto current = list();
    if (!current) return current.error();
    std::vector<Workspace> kept;
    bool found = false;
    for (auto& w : current.value()) {
        if (w.id == id) found = true;
        else kept.push_back(std::move(w));
    }
    // Returns before writing, so an unknown id leaves the file untouched.
    if (!found) return Error::core(L("未找到工作区：%@", id));
    return writeList(kept);
}

Result<Workspace> WorkspaceRegistry::root(const std::string& id) const {
    auto current = list();
    if (!current) return current.error();
    for (auto& w : current.value())
        if (w.id == id) return w;
    return Error::core(L("未找到工作区：%@", id));
}

// Lying in no workspace is a success with an empty optional, whereas root() reports an unknown id
// as an error.
Result<std::optional<Workspace>> WorkspaceRegistry::rootContaining(const fs::path& path) const {
    // The path's meaning to the kernel decides, not its text: "link/.." is
    // the parent of the link's target.
    const std::string target = detail::resolveExisting(detail::absoluteAsGiven(path.string()));
    auto current = list();
    if (!current) return current.error();
    std::optional<Workspace> best;
    for (auto& w : current.value()) {
        if (!inside(target, w.path)) continue;
        // Workspaces may nest, and the longest path is the innermost: for "/data/notes/a.md",
        // "/data/notes" wins over "/data" whatever their order in the list.
        if (!best || w.path.size() > best->path.size()) best = w;
    }
    return best;
}

}  // namespace brindlex
