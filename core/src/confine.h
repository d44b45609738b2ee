// SPDX-License-Identifier: GPL-3.0-or-later
// Confinement of operation paths to a workspace.
//
// A path is first checked textually (no leading "/", no NUL byte, no ".."
// that leaves the root). Then the real path of its parent folder must lie
// inside the real root, so a symbolic link inside the workspace cannot carry
// an operation outside; the last component itself is never followed, so a
// link can still be renamed or moved. Finally every file call is made
// relative to a descriptor of the parent opened beneath the root descriptor
// (openat2 RESOLVE_BENEATH), so a link swapped in after the check is refused
// by the kernel.
#pragma once

#include <string>
#include <string_view>

#include "brindlex/result.h"
#include "platform/fs.h"

namespace brindlex::detail {

// A workspace root opened for file calls.
struct OpenRoot {
    std::string path;  // the registered path, standardized
    std::string real;  // its real path
    platform::Fd fd;   // O_PATH descriptor of the real path
};

// Opens the root. `requireUnchanged`: the registered path must still be its
// own real path (it was resolved when the folder was authorised); otherwise
// the workspace now lies elsewhere and the call fails with workspaceRevoked.
Result<OpenRoot> openRoot(const std::string& workspacePath, bool requireUnchanged);

// One operation path after the checks.
struct Confined {
    std::string text;        // the path text of the operation
    std::string path;        // root + text, standardized
    bool isRoot = false;     // the text names the root itself
    std::string parentRel;   // the parent's real path relative to the real root
    std::string name;        // the last component
    bool parentExists = true;
};

// The checks above, without opening anything.
Result<Confined> confine(std::string_view text, const std::string& rootPath, const std::string& realRoot);

// "路径越界：%@" with the text.
Error escapeError(std::string_view text);

// The parent folder of a confined path, opened beneath the root as O_PATH.
// On failure returns an invalid descriptor and sets *err; EXDEV and ELOOP
// (the kernel refused to leave the root) are reported as escapes by callers.
platform::Fd openParent(const OpenRoot& root, const Confined& c, int* err);

// Whether an errno from a beneath-open means "would have left the root".
inline bool isEscape(int err) { return err == EXDEV || err == ELOOP; }

}  // namespace brindlex::detail
