// SPDX-License-Identifier: GPL-3.0-or-later
// The reading primitives every extraction reader shares (the office readers
// sit lowest, so they live here):
//  - the one way extraction opens a file: by path with O_PATH (no side
//    effects, no blocking on a FIFO), fstat of that descriptor, and only for
//    a regular file a real read descriptor on the same inode;
//  - the 64 MiB ceiling of every read;
//  - the character-budgeted text sink every reader writes into;
//  - the trimming rule they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/fs.h"

namespace brindlex {

inline constexpr std::uint64_t kMaxReadBytes = 67108864;  // 64 MiB

class SourceFile {
public:

    // A regular file opened for reading; absent for anything else (a
    // missing file, a FIFO, a device, a socket, a folder, a link to one).
    static std::optional<SourceFile> openRegular(const std::filesystem::path& path);
    // The same beneath an open folder (the inner file of an .rtfd package).
    static std::optional<SourceFile> openRegularAt(int dirFd, const std::string& name);
    // Whether the path (links followed) is a folder; the descriptor of it.
    static std::optional<SourceFile> openDirectory(const std::filesystem::path& path);

    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(st_.st_size); }
    // "/proc/self/fd/N": a path that opens this very descriptor's file, for
    // libraries that only take a path.
    std::string procPath() const;
    // Up to `cap` bytes from the start; false on a read error.
    bool readPrefix(std::string& out, std::size_t cap) const;

private:
    platform::Fd fd_;
    struct stat st_ {};
};

// Collects text up to a number of user-perceived characters; full() turns
// true once more than `limit` are held, so a reader can stop there. The
// check runs only when the text has grown past the next checkpoint, so
// appending stays linear.
class BudgetText {
public:
    explicit BudgetText(std::size_t limit) : limit_(limit) {}
    void append(std::string_view s);
    void push(char c) { append(std::string_view(&c, 1)); }
    bool full();
    std::string& str() { return text_; }
    // The first `limit` characters.
    std::string take() const;

private:
    std::size_t limit_;
    std::string text_;
    std::size_t nextCheck_ = 0;
    bool full_ = false;
};

// Trims white space and line breaks (ASCII and the Unicode spaces) at both ends.
std::string_view trimmedText(std::string_view s);

}  // namespace brindlex
