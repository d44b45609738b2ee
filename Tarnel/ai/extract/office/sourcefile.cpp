// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/extract/office/sourcefile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/text.h"

namespace brindlex {

namespace {

// Opens files and folders as descriptors, reads their leading bytes, and gathers and trims the
// text taken from them. A file is first opened without read access and its type checked, then
// reopened through /proc, which reaches the same inode even if the name has since been given to
// another file. Text is appended to a budget until full() reports too many characters; after that,
// appends are dropped.
int reopenForReading(int pathFd) {
    const std::string proc = "/proc/self/fd/" + std::to_string(pathFd);
    return ::open(proc.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

}  // namespace

std::optional<SourceFile> SourceFile::openRegularAt(int dirFd, const std::string& name) {
    const int pathFd = ::openat(dirFd, name.c_str(), O_PATH | O_CLOEXEC);
    if (pathFd < 0) return std::nullopt;
    struct stat st {};
    // The type is checked before the read open, because opening a device for reading can itself
    // have effects.
    if (::fstat(pathFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(pathFd);
        return std::nullopt;
    }
    const int fd = reopenForReading(pathFd);
    ::close(pathFd);
    if (fd < 0) return std::nullopt;
    SourceFile f;
    f.fd_ = platform::Fd(fd);
    // The size of what was opened (the inode cannot change under the descriptor).
    if (::fstat(fd, &f.st_) != 0 || !S_ISREG(f.st_.st_mode)) return std::nullopt;
    return f;
}

// A relative path resolves against the working directory.
std::optional<SourceFile> SourceFile::openRegular(const std::filesystem::path& path) {
    return openRegularAt(AT_FDCWD, path.string());
}

std::optional<SourceFile> SourceFile::openDirectory(const std::filesystem::path& path) {
    // O_DIRECTORY makes the open fail on anything but a folder, so no mode check follows. The
    // descriptor can serve as `dirFd` for openRegularAt().
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    SourceFile f;
    f.fd_ = platform::Fd(fd);
    if (::fstat(fd, &f.st_) != 0) return std::nullopt;
    return f;
}

std::string SourceFile::procPath() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

// pread() leaves the descriptor's own position alone, so each call starts at byte 0. A file
// shorter than `cap` still gives true; after an error `out` keeps what was read.
bool SourceFile::readPrefix(std::string& out, std::size_t cap) const {
    out.clear();
    char buf[65536];
    off_t offset = 0;
    while (out.size() < cap) {
        // A cap of 100000 asks for 65536 bytes, then 34464.
        const std::size_t want = std::min(sizeof buf, cap - out.size());
        const ssize_t n = ::pread(fd_.get(), buf, want, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

void BudgetText::append(std::string_view s) {
    if (!full_) text_.append(s);
}

bool BudgetText::full() {
    if (full_) return true;
    // Fewer bytes than the limit cannot hold more characters than it.
    if (text_.size() <= limit_ || text_.size() < nextCheck_) return false;
    // Counting characters scans the whole text, so it is put off until enough has been added. With
    // a limit of 10 the first count comes at 11 bytes or more; if 11 bytes still fit, the next
    // waits for 4107.
    full_ = platform::firstGraphemes(text_, limit_).size() < text_.size();
    nextCheck_ = text_.size() + std::max<std::size_t>(limit_, 4096);
    return full_;
}

std::string BudgetText::take() const { return platform::firstGraphemes(text_, limit_); }

std::string_view trimmedText(std::string_view s) {
    // Tells whether a space starts at `i`, or ends just before `i` when going backwards, and sets
    // `len` to its byte length so that the caller steps over whole characters.
    auto spaceAt = [&](std::size_t i, bool backwards, std::size_t& len) -> bool {
        // ASCII white space
        const unsigned char c = static_cast<unsigned char>(backwards ? s[i - 1] : s[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            len = 1;
            return true;
        }
        // The Unicode spaces and line separators, all 2 or 3 bytes long.
        for (std::string_view u : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                   "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
                                   "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                   "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
            if (backwards ? (i >= u.size() && s.substr(i - u.size(), u.size()) == u) : s.substr(i, u.size()) == u) {
                len = u.size();
                return true;
            }
        }
        return false;
    };
    std::size_t start = 0, end = s.size(), len = 0;
    while (start < end && spaceAt(start, false, len)) start += len;
    while (end > start && spaceAt(end, true, len)) end -= len;
    // A view into the caller's text, valid only as long as that text; input of nothing but spaces
    // gives an empty view.
    return s.substr(start, end - start);
}

}  // namespace brindlex
