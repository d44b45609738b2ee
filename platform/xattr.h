// SPDX-License-Identifier: GPL-3.0-or-later
// Extended attributes of one item: tags and the comment, in the freedesktop
// convention that other Linux file managers share.
//
//  - Tags live in "user.xdg.tags" as UTF-8 names separated by commas. A name
//    that contains a comma cannot be stored and is refused (EINVAL).
//  - The comment lives in "user.xdg.comment" as plain UTF-8.
//  - Attributes are read and written on the item itself, never through a
//    symbolic link (lgetxattr/lsetxattr/lremovexattr).
//  - ENOTSUP/EOPNOTSUPP (vfat, exfat, tmpfs on older kernels, most FUSE and
//    network mounts) and EPERM (user attributes on symbolic links) mean "not
//    supported here" for that one item; `unsupported()` says so. An absent
//    attribute (ENODATA) is no error: no tags, no comment.
//  - Every call goes through the replaceable table `xattrSyscalls()`, so a
//    test can inject ENOTSUP, EPERM or ENOSPC.
//  - Copying carries the `user.*` attributes and the POSIX ACLs
//    ("system.posix_acl_access", "system.posix_acl_default"); an attribute
//    that cannot be read or written is skipped, never fatal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

inline constexpr const char* kTagsAttribute = "user.xdg.tags";
inline constexpr const char* kCommentAttribute = "user.xdg.comment";

// The attribute calls the layer makes, replaceable by tests.
struct XattrSyscalls {
    ssize_t (*lgetxattr)(const char* path, const char* name, void* value, size_t size);
    int (*lsetxattr)(const char* path, const char* name, const void* value, size_t size, int flags);
    int (*lremovexattr)(const char* path, const char* name);
    ssize_t (*flistxattr)(int fd, char* list, size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
};
XattrSyscalls& xattrSyscalls();  // the table in use
void resetXattrSyscalls();       // back to the real calls

// The result of one attribute call: errno (0 on success) and, for reads, the
// value.
struct XattrResult {
    int err = 0;
    bool ok() const { return err == 0; }
    // The file system (or the item's type) cannot hold user attributes.
    bool unsupported() const;
};

// The tags of one item.
struct TagsResult : XattrResult {
    std::vector<std::string> tags;  // in stored order; empty when none
};

// The text of one attribute.
struct TextResult : XattrResult {
    std::string text;  // empty when the attribute is absent
};

// Raw value of one attribute of `path` (not following a final link). An
// absent attribute gives ok with empty `text`.
TextResult readAttribute(const char* path, const char* name);
inline TextResult readAttribute(const std::filesystem::path& p, const char* name) {
    return readAttribute(p.c_str(), name);
}

// Splits a stored tag list at commas; empty pieces are dropped, names are
// kept byte for byte otherwise.
std::vector<std::string> parseTags(std::string_view raw);
std::string joinTags(const std::vector<std::string>& tags);

TagsResult readTags(const char* path);
inline TagsResult readTags(const std::filesystem::path& p) { return readTags(p.c_str()); }

// Stores the tags in order; an empty list removes the attribute (an absent
// attribute is then no error). A name that is empty or contains a comma or a
// NUL byte gives EINVAL and nothing is written.
XattrResult writeTags(const std::filesystem::path& p, const std::vector<std::string>& tags);

TextResult readComment(const std::filesystem::path& p);
// An empty comment removes the attribute.
XattrResult writeComment(const std::filesystem::path& p, std::string_view comment);

// Whether an attribute name is one that copies carry.
bool isCopiedAttribute(std::string_view name);

// What a copy of attributes did.
struct AttributeCopy {
    int err = 0;          // listing the source failed (0 also when unsupported)
    int copied = 0;
    int skipped = 0;      // could not be read or written
};
// Copies the carried attributes from one open item to another (both opened
// for reading or writing, not O_PATH).
AttributeCopy copyAttributes(int fromFd, int toFd);

}  // namespace platform
