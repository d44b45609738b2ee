// SPDX-License-Identifier: GPL-3.0-or-later
// Confinement of operation paths (see confine.h) and resolveRelative.
#include "confine.h"

#include <cerrno>
#include <fcntl.h>
#include <vector>

#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/registry.h"
#include "platform/pathtext.h"
#include "registry_internal.h"

namespace brindlex {
namespace detail {

namespace {

// The character after the prefix must be a slash, so with root "/w" the path "/w/a" passes and
// "/wide" does not. Root "/" needs its own case because its slash is already part of the prefix.
bool underOrEqual(const std::string& p, const std::string& root) {
    if (p == root) return true;
    if (root == "/") return !p.empty() && p[0] == '/';
    return p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/';
}

}  // namespace

Error escapeError(std::string_view text) { return Error::core(L("路径越界：%@", std::string(text))); }

Result<OpenRoot> openRoot(const std::string& workspacePath, bool requireUnchanged) {
    OpenRoot r;
    r.path = absoluteStandardized(workspacePath);
    int err = 0;
    // Both spellings are kept: errors name the registered path, while the descriptor is opened on
    // the real one.
    auto real = platform::realPath(r.path, &err);
    if (!real) return Error::system(err, r.path);
    r.real = real->string();
    if (requireUnchanged && r.real != r.path) return Error::collab(CollaborationError::workspaceRevoked);
    r.fd = platform::openDirectory(r.real, &err);
    if (!r.fd.valid()) return Error::system(err, r.path);
    return r;
}

Result<Confined> confine(std::string_view text, const std::string& rootPath, const std::string& realRoot) {
    if (!text.empty() && text[0] == '/')
        return Error::core(L("必须使用工作区内相对路径：%@", std::string(text)));
    // System calls end a path at the first NUL, so they would act on a shorter path than the one
    // checked here.
    if (text.find('\0') != std::string_view::npos) return escapeError(text);

    Confined c;
    c.text = std::string(text);
    const std::string root = absoluteStandardized(rootPath);
    c.path = standardizePath(root + "/" + c.text);
    if (!inside(c.path, root)) return escapeError(text);
    // An empty text, "." or "a/.." ends here, with name and parentRel left empty and parentExists
    // still true.
    if (c.path == root) {
        c.isRoot = true;
        return c;
    }

    const size_t slash = c.path.rfind('/');
    c.name = c.path.substr(slash + 1);
    const std::string parent = slash == 0 ? "/" : c.path.substr(0, slash);

    // The real path of the longest existing part of the parent; what does
    // not exist yet cannot be a link.
    const std::vector<std::string> parts = platform::pathComponents(parent);
    // Counts the components of the root: "/home/w" gives 2 and "/" gives 0.
    size_t rootParts = 0;
    for (size_t i = 1; i < root.size(); ++i)
        if (root[i] == '/') ++rootParts;
    if (root.size() > 1) ++rootParts;
    const ResolvedPrefix found = resolvePrefix(parts, rootParts);
    // ENOENT and ENOTDIR mean the rest of the parent is missing, which is allowed. After another
    // error, such as EACCES, the unresolved part could still be a link, so the call fails.
    if (found.keep < parts.size() && found.err != ENOENT && found.err != ENOTDIR)
        return Error::system(found.err, found.failed);
    if (!found.ok) return Error::system(found.err, found.failed);
    // With parent "/w/a/b" where "/w/a" is the part that exists, keep is 2, tail becomes "b" and
    // parentExists false.
    std::string tail;
    for (size_t k = found.keep; k < parts.size(); ++k) tail += (tail.empty() ? "" : "/") + parts[k];
    const std::string realParent = tail.empty() ? found.real : standardizePath(found.real + "/" + tail);
    c.parentExists = tail.empty();
    if (!underOrEqual(realParent, realRoot)) return escapeError(text);
    // Drops the root and its slash: "/r/a/b" under "/r" gives "a/b". Under "/" a single character
    // is dropped.
    c.parentRel = realParent == realRoot ? std::string() : realParent.substr(realRoot == "/" ? 1 : realRoot.size() + 1);
    return c;
}

// The confined path must have been checked against this root's real path, since parentRel is
// relative to it. An empty parentRel opens the root itself.
platform::Fd openParent(const OpenRoot& root, const Confined& c, int* err) {
    return platform::openBeneath(root.fd.get(), c.parentRel, O_PATH | O_DIRECTORY, err);
}

}  // namespace detail

Result<std::filesystem::path> resolveRelative(std::string_view relative, const std::filesystem::path& root) {
    const std::string rootPath = detail::absoluteStandardized(root.string());
    // These two checks are repeated from confine because the branch for a missing root returns
    // without calling it.
    if (!relative.empty() && relative[0] == '/')
        return Error::core(L("必须使用工作区内相对路径：%@", std::string(relative)));
    if (relative.find('\0') != std::string_view::npos) return detail::escapeError(relative);
    int err = 0;
    auto real = platform::realPath(rootPath, &err);
    if (!real) {
        // Without the root nothing can be resolved beneath it; the textual
        // answer is still given so callers report the missing folder.
        const std::string joined = standardizePath(rootPath + "/" + std::string(relative));
        if (!inside(joined, rootPath)) return detail::escapeError(relative);
        return std::filesystem::path(joined);
    }
    auto c = detail::confine(relative, rootPath, real->string());
    if (!c) return c.error();
    // The result is the standardized text path under the given root, so links in it are not
    // replaced by their targets.
    return std::filesystem::path(c->path);
}

}  // namespace brindlex
