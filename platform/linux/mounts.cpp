// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table through libmount (see platform/mounts.h). The file is read
// into memory first, through the table of system calls, and libmount parses
// the bytes from a memory stream: the same parser for the live table and for
// a test's fixture.
#include "platform/mounts.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <libmount.h>

#include "platform/fs.h"

namespace platform {

namespace {

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

struct TableFree {
    void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
struct IterFree {
    void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string unescapeMountField(std::string_view field) {
    const std::string copy(field);
    char* decoded = mnt_unmangle(copy.c_str());
    if (!decoded) return copy;
    std::string out(decoded);
    std::free(decoded);
    return out;
}

std::vector<MountEntry> parseMountInfo(std::string_view bytes) {
    std::vector<MountEntry> out;
    if (bytes.empty()) return out;
    std::string buffer(bytes);
    std::unique_ptr<FILE, FileClose> stream(::fmemopen(buffer.data(), buffer.size(), "r"));
    std::unique_ptr<libmnt_table, TableFree> table(mnt_new_table());
    std::unique_ptr<libmnt_iter, IterFree> it(mnt_new_iter(MNT_ITER_FORWARD));
    if (!stream || !table || !it) return out;
    // A line that does not parse is passed over (a positive answer).
    mnt_table_set_parser_errcb(table.get(), [](libmnt_table*, const char*, int) { return 1; });
    if (mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) return out;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), it.get(), &fs) == 0) {
        MountEntry e;
        e.id = mnt_fs_get_id(fs);
        e.parentId = mnt_fs_get_parent_id(fs);
        e.device = static_cast<std::uint64_t>(mnt_fs_get_devno(fs));
        e.root = text(mnt_fs_get_root(fs));
        e.mountPoint = text(mnt_fs_get_target(fs));
        e.options = text(mnt_fs_get_vfs_options(fs));
        e.fsType = text(mnt_fs_get_fstype(fs));
        e.source = text(mnt_fs_get_source(fs));
        e.superOptions = text(mnt_fs_get_fs_options(fs));
        e.readOnly = !e.options.empty() && mnt_optstr_get_option(e.options.c_str(), "ro", nullptr, nullptr) == 0;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<MountEntry> readMountTable(const std::filesystem::path& file) {
    std::string bytes;
    if (!readFile(file, bytes)) return {};
    return parseMountInfo(bytes);
}

}  // namespace platform
