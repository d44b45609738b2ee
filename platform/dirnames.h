// SPDX-License-Identifier: GPL-3.0-or-later
// The names of one folder, read as fast as the file system allows: one
// getdents64 pass into one buffer, nothing allocated per name. A large
// hash-indexed ext4 folder is read as several ranges of its name hashes at
// once, each through a descriptor of its own (directory offsets there are
// hash positions, so a range starts with a seek).
//
// Invariants:
//  - "." and ".." are never reported; names are the file system's bytes;
//  - the names come in the order a single pass returns them, each once;
//  - a split read that does not look like hash positions end to end (another
//    file system, 32-bit positions, offsets out of order) is thrown away and
//    the folder is read again in one pass;
//  - at most kMaxNameReaders helper threads read names in the whole process;
//    when none is free the calling thread reads every range itself;
//  - only opening or reading the folder fails the call (its errno).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int kMaxNameReaders = 6;

// One record of getdents64 as the kernel writes it.
struct Dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Names back to back (each NUL-terminated), their offsets and d_types
// (DT_UNKNOWN where the file system tells none).
struct FolderNames {
    std::vector<char> arena;
    std::vector<std::uint32_t> offsets;
    std::vector<unsigned char> types;

    std::size_t size() const { return offsets.size(); }
    const char* name(std::size_t i) const { return arena.data() + offsets[i]; }
    std::size_t length(std::size_t i) const {
        const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : arena.size();
        return end - offsets[i] - 1;
    }
    std::string_view view(std::size_t i) const { return {name(i), length(i)}; }
    void append(const char* name, std::size_t length, unsigned char type);
    void clear();
};

// How a folder was read: 1 for a single pass, else the number of ranges.
struct NamesOutcome {
    int err = 0;
    int ranges = 1;
};

// Reads the names of the folder; dot-files are left out when asked.
NamesOutcome readFolderNames(const char* folder, bool skipDotFiles, FolderNames& out);
// The same for a folder already open for reading at its start (its offset
// moves; the ranges are read through descriptors of their own).
NamesOutcome readFolderNamesAt(int folderFd, bool skipDotFiles, FolderNames& out);
NamesOutcome readFolderNamesOnePassAt(int folderFd, bool skipDotFiles, FolderNames& out);

// Splits into that many ranges (at most 4096) whenever the folder is
// hash-indexed, whatever its size; most ranges of a small folder are then
// empty (tests).
NamesOutcome readFolderNamesInRanges(const char* folder, bool skipDotFiles, int ranges, FolderNames& out);

// The same in one pass, always (what a split read must equal).
NamesOutcome readFolderNamesOnePass(const char* folder, bool skipDotFiles, FolderNames& out);

}  // namespace platform
