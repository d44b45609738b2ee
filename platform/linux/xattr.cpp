// SPDX-License-Identifier: GPL-3.0-or-later
// Extended attributes through lgetxattr/lsetxattr/lremovexattr.
//
// Reads first try a small stack buffer, which holds almost every tag list, and
// only ask the kernel for the size when the value is larger (ERANGE); the
// value can grow between the two calls, so the sized read loops a few times.
#include "platform/xattr.h"

#include <cerrno>
#include <cstring>

#include <sys/xattr.h>

namespace platform {

namespace {

// The entries are matched to the fields of XattrSyscalls by position, so their order matters. The
// "l" calls act on a symbolic link itself and not on its target; the "f" calls take an open
// descriptor.
XattrSyscalls realCalls() {
    return XattrSyscalls{
        [](const char* p, const char* n, void* v, size_t s) -> ssize_t { return ::lgetxattr(p, n, v, s); },
        [](const char* p, const char* n, const void* v, size_t s, int f) { return ::lsetxattr(p, n, v, s, f); },
        [](const char* p, const char* n) { return ::lremovexattr(p, n); },
        [](int fd, char* l, size_t s) -> ssize_t { return ::flistxattr(fd, l, s); },
        [](int fd, const char* n, void* v, size_t s) -> ssize_t { return ::fgetxattr(fd, n, v, s); },
        [](int fd, const char* n, const void* v, size_t s, int f) { return ::fsetxattr(fd, n, v, s, f); },
    };
}

// All calls in these functions go through this one table. It is handed out by reference, so an
// entry replaced through xattrSyscalls() takes effect everywhere until resetXattrSyscalls()
// restores the real calls.
XattrSyscalls& table() {
    static XattrSyscalls calls = realCalls();
    return calls;
}

}  // namespace

XattrSyscalls& xattrSyscalls() { return table(); }
void resetXattrSyscalls() { table() = realCalls(); }

bool XattrResult::unsupported() const {
    // EPERM is included because Linux returns it for "user." attributes on symbolic links and
    // special files, which cannot carry them.
    return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

// A missing attribute is not an error: it gives empty text with err unset, like an attribute whose
// value is empty.
TextResult readAttribute(const char* path, const char* name) {
    TextResult r;
    char small[512];
    ssize_t n = table().lgetxattr(path, name, small, sizeof small);
    if (n >= 0) {
        // The value has no terminator and may contain NUL bytes, so its length comes from n.
        r.text.assign(small, static_cast<size_t>(n));
        return r;
    }
    int e = errno;
    if (e == ENODATA) return r;
    if (e != ERANGE) {
        r.err = e;
        return r;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A size of 0 asks only for the current length. The attribute may also vanish between the
        // calls, hence the ENODATA tests inside the loop.
        ssize_t size = table().lgetxattr(path, name, nullptr, 0);
        if (size < 0) {
            e = errno;
            if (e != ENODATA) r.err = e;
            return r;
        }
        r.text.resize(static_cast<size_t>(size));
        n = table().lgetxattr(path, name, r.text.data(), r.text.size());
        if (n >= 0) {
            // The value may have shrunk since it was measured, so the text is cut to what was
            // really read.
            r.text.resize(static_cast<size_t>(n));
            return r;
        }
        e = errno;
        if (e != ERANGE) {
            r.text.clear();
            if (e != ENODATA) r.err = e;
            return r;
        }
    }
    // The value outgrew the buffer in all four rounds; the caller gets ERANGE and no partial text.
    r.text.clear();
    r.err = ERANGE;
    return r;
}

std::vector<std::string> parseTags(std::string_view raw) {
    std::vector<std::string> tags;
    size_t start = 0;
    // The bound includes raw.size() so that the piece after the last comma is handled too. For
    // "a,b" start is 0, 2 and then 4, which ends the loop. Empty pieces are dropped, so "a,,b"
    // gives two tags.
    while (start <= raw.size()) {
        size_t comma = raw.find(',', start);
        if (comma == std::string_view::npos) comma = raw.size();
        std::string_view piece = raw.substr(start, comma - start);
        // A value written by a C program may end in its NUL terminator.
        while (!piece.empty() && piece.back() == '\0') piece.remove_suffix(1);
        if (!piece.empty()) tags.emplace_back(piece);
        start = comma + 1;
    }
    return tags;
}

// Nothing is escaped, so the text splits back into the same tags only if none is empty or holds a
// comma; writeTags() checks this first.
std::string joinTags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) {
        if (!out.empty()) out += ',';
        out += t;
    }
    return out;
}

TagsResult readTags(const char* path) {
    TextResult raw = readAttribute(path, kTagsAttribute);
    TagsResult r;
    r.err = raw.err;
    if (raw.ok()) r.tags = parseTags(raw.text);
    return r;
}

namespace {

// An empty value removes the attribute instead of storing an empty one. ENODATA then means that it
// was already absent, which counts as success.
XattrResult writeOrRemove(const std::filesystem::path& p, const char* name, std::string_view value) {
    XattrResult r;
    if (value.empty()) {
        if (table().lremovexattr(p.c_str(), name) != 0 && errno != ENODATA) r.err = errno;
        return r;
    }
    if (table().lsetxattr(p.c_str(), name, value.data(), value.size(), 0) != 0) r.err = errno;
    return r;
}

}  // namespace

// Every tag is checked before anything is written, so one bad tag leaves the stored list as it
// was. An empty list joins to an empty string and thereby removes the attribute.
XattrResult writeTags(const std::filesystem::path& p, const std::vector<std::string>& tags) {
    for (const auto& t : tags) {
        // parseTags() would drop an empty tag, split one at a comma and strip a trailing NUL, so
        // such tags would not read back as written.
        if (t.empty() || t.find(',') != std::string::npos || t.find('\0') != std::string::npos) {
            XattrResult r;
            r.err = EINVAL;
            return r;
        }
    }
    return writeOrRemove(p, kTagsAttribute, joinTags(tags));
}

TextResult readComment(const std::filesystem::path& p) { return readAttribute(p.c_str(), kCommentAttribute); }

XattrResult writeComment(const std::filesystem::path& p, std::string_view comment) {
    return writeOrRemove(p, kCommentAttribute, comment);
}

bool isCopiedAttribute(std::string_view name) {
    // substr shortens the count for names under five characters, so short names simply fail to
    // match. Other namespaces, such as "security." and "trusted.", are not copied.
    return name.substr(0, 5) == "user." || name == "system.posix_acl_access" ||
           name == "system.posix_acl_default";
}

namespace {

// Reads a sized value through `get`, growing the buffer on ERANGE.
template <class Get>
ssize_t readSized(std::string& buf, Get get) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t need = get(nullptr, 0);
        // errno is left as the failed call set it; the callers read it.
        if (need < 0) return -1;
        buf.resize(static_cast<size_t>(need));
        ssize_t n = get(buf.data(), buf.size());
        if (n >= 0) {
            buf.resize(static_cast<size_t>(n));
            return n;
        }
        if (errno != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

// The same, first into a small stack buffer: a file without attributes, or
// with a few short ones, costs one call instead of two.
template <class Get>
ssize_t readSmallFirst(std::string& buf, Get get) {
    char small[1024];
    ssize_t n = get(small, sizeof small);
    if (n >= 0) {
        buf.assign(small, static_cast<size_t>(n));
        return n;
    }
    if (errno != ERANGE) return -1;
    return readSized(buf, get);
}

}  // namespace

// Only a failure to list the names sets err. A source file system without attributes has nothing
// to copy and is no error; a single attribute that fails is counted in skipped and the rest go on.
AttributeCopy copyAttributes(int fromFd, int toFd) {
    AttributeCopy out;
    std::string names;
    if (readSmallFirst(names, [&](char* b, size_t s) { return table().flistxattr(fromFd, b, s); }) < 0) {
        int e = errno;
        if (e != ENOTSUP && e != EOPNOTSUPP) out.err = e;
        return out;
    }
    std::string value;
    // The list holds names that each end in a NUL. For "user.a" and "user.b" it is 14 bytes long,
    // and at moves from 0 to 7 to 14. names is not changed in the loop, so the name pointer stays
    // valid.
    for (size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        size_t len = std::strlen(name);
        at += len + 1;
        if (!isCopiedAttribute(std::string_view(name, len))) continue;
        if (readSmallFirst(value, [&](char* b, size_t s) { return table().fgetxattr(fromFd, name, b, s); }) < 0 ||
            table().fsetxattr(toFd, name, value.data(), value.size(), 0) != 0) {
            ++out.skipped;
            continue;
        }
        ++out.copied;
    }
    return out;
}

}  // namespace platform
