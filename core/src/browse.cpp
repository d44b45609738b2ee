// SPDX-License-Identifier: GPL-3.0-or-later
// Browsing for agents: one folder's visible children, a name search over a
// workspace, and the entry of one item. Read-only; folders are opened
// beneath the workspace root, so a link swapped in cannot lead outside, and
// the walk never follows links (a link is met as one item).
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>

#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/registry.h"
#include "confine.h"
#include "platform/dirlist.h"
#include "platform/fileinfo.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "registry_internal.h"

namespace brindlex {
namespace fs = std::filesystem;

namespace {

std::string lastComponent(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

FileEntry entryFrom(const std::string& path, const std::string& name, const std::optional<platform::FileStat>& st) {
    FileEntry e;
    e.path = path;
    e.name = name;
    e.kind = "file";
    if (!st) return e;
    if (st->isDirectory()) {
        e.kind = "directory";
    } else {
        e.size = st->size;
    }
    e.modifiedAt = std::chrono::floor<std::chrono::seconds>(st->modified);
    return e;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool isSkippedFolder(const char* name) {
    return std::strcmp(name, ".git") == 0 || std::strcmp(name, ".build") == 0 || std::strcmp(name, "node_modules") == 0;
}

}  // namespace

FileEntry FileEntry::make(const std::string& path) {
    return entryFrom(path, lastComponent(path), platform::statPath(path, false));
}

namespace BrindlexCore {

Result<FileEntry> describe(const std::string& path, const Workspace& workspace) {
    auto root = detail::openRoot(workspace.path, false);
    if (!root) return root.error();
    const Error outside = Error::core(L("目录不在已授权工作区内"));
    const std::string given = standardizePath(detail::absoluteAsGiven(path));
    const std::string name = lastComponent(given);
    if (given == root->path || given == root->real)
        return entryFrom(path, lastComponent(path), platform::statAt(root->fd.get(), "", false));

    if (name.empty()) return outside;  // "/" outside a workspace at "/"
    // The folder is judged by what it means to the kernel; the item itself
    // is not followed.
    const std::string folder = detail::resolveExisting(given.substr(0, given.size() - name.size()));
    if (!inside(folder, root->real)) return outside;
    const std::string rel = folder == root->real ? std::string() : folder.substr(root->real == "/" ? 1 : root->real.size() + 1);
    int err = 0;
    platform::Fd parent = platform::openBeneath(root->fd.get(), rel, O_PATH | O_DIRECTORY, &err);
    if (!parent.valid()) {
        if (detail::isEscape(err)) return outside;
        return entryFrom(path, lastComponent(path), std::nullopt);
    }
    return entryFrom(path, lastComponent(path), platform::statAt(parent.get(), name.c_str(), false));
}

Result<std::vector<FileEntry>> context(const fs::path& folder) {
    // The folder is judged and listed by what it means to the kernel, and
    // its entries are named after that real folder: a path such as
    // "link/.." names the parent of the link's target, which may lie outside.
    const std::string given = detail::absoluteAsGiven(folder.string());
    const std::string resolved = detail::resolveExisting(given);
    auto ws = WorkspaceRegistry::shared().rootContaining(resolved);
    if (!ws) return ws.error();
    if (!*ws) return Error::core(L("目录不在已授权工作区内"));

    auto root = detail::openRoot((*ws)->path, false);
    if (!root) return root.error();
    std::string rel;
    if (resolved != root->real) {
        if (!inside(resolved, root->real)) return Error::core(L("目录不在已授权工作区内"));
        rel = resolved.substr(root->real == "/" ? 1 : root->real.size() + 1);
    }
    int err = 0;
    platform::Fd dir = platform::openBeneath(root->fd.get(), rel, O_RDONLY | O_DIRECTORY, &err);
    if (!dir.valid()) {
        if (detail::isEscape(err)) return Error::core(L("目录不在已授权工作区内"));
        return Error::system(err, given);
    }

    std::vector<FileEntry> out;
    const int dirFd = dir.get();
    // A folder that cannot be read further gives the entries read so far.
    platform::forEachName(dirFd, [&](const char* name, std::size_t, unsigned char) {
        if (platform::isDotHidden(name)) return true;
        out.push_back(entryFrom(joinPath(resolved, name), name, platform::statAt(dirFd, name, false)));
        return out.size() < 100;
    });
    return out;
}

Result<std::vector<FileEntry>> find(std::string_view query, const std::string& rootID, long long limit) {
    auto ws = WorkspaceRegistry::shared().root(rootID);
    if (!ws) return ws.error();
    const size_t cap = static_cast<size_t>(limit < 1 ? 1 : (limit > 200 ? 200 : limit));
    std::vector<FileEntry> out;
    // Every name "contains" the empty text by position, but no name matches
    // it as a query: an empty query finds nothing.
    if (query.empty()) return out;

    // The registered folder must still be its own real path: a workspace
    // folder that was replaced by a link now lies elsewhere and is not walked.
    auto root = detail::openRoot(ws->path, true);
    if (!root) return out;  // a tree that cannot be walked gives nothing
    int err = 0;
    platform::Fd top = platform::openBeneath(root->fd.get(), "", O_RDONLY | O_DIRECTORY, &err);
    if (!top.valid()) return out;

    const platform::FoldedNeedle q(query);
    // Depth first, a folder's contents right after the folder.
    std::function<bool(int, const std::string&)> walk = [&](int dirFd, const std::string& folderPath) -> bool {
        bool goOn = true;
        platform::forEachName(dirFd, [&](const char* name, std::size_t, unsigned char type) {
            if (platform::isDotHidden(name) || isSkippedFolder(name)) return true;
            const std::string path = joinPath(folderPath, name);
            bool isDir = type == DT_DIR;
            std::optional<platform::FileStat> st;
            const bool matches = q.foundIn(name);
            if (type == DT_UNKNOWN || matches) {
                st = platform::statAt(dirFd, name, false);
                if (type == DT_UNKNOWN) isDir = st && st->isDirectory();
            }
            if (matches) {
                out.push_back(entryFrom(path, name, st));
                if (out.size() >= cap) {
                    goOn = false;
                    return false;
                }
            }
            if (isDir) {
                platform::Fd subFd(platform::fsSyscalls().openat(dirFd, name,
                                                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
                if (subFd.valid()) {
                    if (!walk(subFd.get(), path)) {
                        goOn = false;
                        return false;
                    }
                }
            }
            return true;
        });
        return goOn;
    };
    walk(top.get(), ws->path);
    return out;
}

}  // namespace BrindlexCore
}  // namespace brindlex
