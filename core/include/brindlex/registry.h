// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of authorised workspaces ("workspaces.json" in the base
// folder) and the path-confinement tests used wherever a path must lie inside
// a workspace. The registry keeps nothing in memory: every call reads the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindlex/records.h"
#include "brindlex/result.h"

namespace brindlex {

class WorkspaceRegistry {
public:
    // The process-wide instance; it holds no state, so any instance is equivalent.
    static WorkspaceRegistry& shared();

    // Reads create nothing; writes first run BrindlexPaths::prepare(). A
    // missing file (or base folder) is an empty list; an unreadable or
    // undecodable file fails every operation.
    Result<std::vector<Workspace>> list() const;
    // Errors: "不是文件夹：%@", "工作区已存在：%@", read/decode/write errors
    // (the old file stays whole).
    Result<Workspace> add(const std::filesystem::path& folder) const;
    // Errors: "未找到工作区：%@" (file untouched), read/decode/write errors.
    Result<void> remove(const std::string& id) const;
    // Errors: "未找到工作区：%@", read/decode errors.
    Result<Workspace> root(const std::string& id) const;
    // The innermost workspace containing the path, or none. The path is
    // resolved as the kernel reads it (symbolic links resolved before any
    // ".." that follows them). Fails only when the registry cannot be read.
    Result<std::optional<Workspace>> rootContaining(const std::filesystem::path& path) const;
};

// Textual containment: both made absolute and standardized; true when equal or
// when path begins with root + "/". Nothing is resolved or needs to exist.
bool inside(std::string_view path, std::string_view root);

// Lower-cased, split at everything but Unicode letters and numbers, joined
// with "-"; "workspace" when nothing is left.
std::string workspaceSlug(std::string_view name);

// Lexical standardization of an absolute path: "." removed, each ".."
// removes the component before it, repeated and trailing "/" dropped.
std::string standardizePath(std::string_view absolutePath);

}  // namespace brindlex
