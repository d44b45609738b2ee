// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash (see platform/trash.h).
//
// Design notes:
//  1. The device of the home trash is that of its nearest existing folder,
//     so a home trash that was never made still serves its own volume.
//  2. The topdir of an item is found by climbing from its real parent while
//     the device stays the same; no mount table is needed for trashing.
//  3. A trashed name is reserved twice: info/NAME.trashinfo by O_EXCL, then
//     files/NAME by RENAME_NOREPLACE; a clash on either moves on to
//     "base N.ext" with N from 2. A name too long for NAME.trashinfo is
//     shortened in the Trash (its Path= keeps it whole).
//  4. Path= is written percent-encoded, absolute for the home trash and
//     relative to the topdir otherwise, as the other implementations read it.
#include "platform/trash.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dirlist.h"
#include "platform/filecopy.h"
#include "platform/mounts.h"
#include "platform/pathtext.h"
#include "platform/xdgpaths.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

FsSyscalls& sys() { return fsSyscalls(); }

// Looks at the item itself and does not follow a final link, so a link is judged by its own type,
// owner and device.
bool lstatOf(const fs::path& p, struct stat& st) {
    return sys().fstatat(AT_FDCWD, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isRealFolder(const fs::path& p) {
    struct stat st;
    return lstatOf(p, st) && S_ISDIR(st.st_mode);
}

// A folder we own that is no link, made with 0700 when missing.
bool ensureOwnFolder(const fs::path& p) {
    // EEXIST is no success yet: mkdirat reports it for a plain file or a link too. The lstat below
    // decides.
    if (sys().mkdirat(AT_FDCWD, p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return lstatOf(p, st) && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The root must come first, since mkdirat makes one level only and files/ and info/ lie in it.
bool prepare(const TrashFolder& t) {
    return ensureOwnFolder(t.root) && ensureOwnFolder(t.files()) && ensureOwnFolder(t.info());
}

// Climbs until something exists: with no Trash in /home/u/.local/share, the device is that of the
// share folder. The climb ends at "/", which is its own parent, or at an empty path when p was
// relative.
std::optional<std::uint64_t> deviceOfNearest(fs::path p) {
    struct stat st;
    while (true) {
        if (::stat(p.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_dev);
        if (p == p.parent_path() || p.empty()) return std::nullopt;
        p = p.parent_path();
    }
}

std::string uidText() { return std::to_string(::geteuid()); }

bool allDigits(const std::string& s) {
    // An empty text is refused so that a folder named just ".Trash-" does not pass as a trash
    // root.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The topdir a trash root belongs to, by its name; empty for the home trash.
fs::path topdirOfRoot(const fs::path& root) {
    // Both "/mnt/usb/.Trash-1000" and "/mnt/usb/.Trash/1000" give "/mnt/usb". Any number is
    // accepted, not just our own uid, so other users' trashes are recognised too.
    std::string leaf = root.filename().string();
    if (leaf.rfind(".Trash-", 0) == 0 && allDigits(leaf.substr(7))) return root.parent_path();
    if (allDigits(leaf) && root.parent_path().filename() == ".Trash") return root.parent_path().parent_path();
    return {};
}

std::string localDate() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// The longest files/ name whose info/NAME.trashinfo still fits NAME_MAX.
constexpr std::size_t kLongestTrashedName = NAME_MAX - std::char_traits<char>::length(".trashinfo");

// The nth files/ name tried for `name`: the name itself, then "base N.ext".
// A name too long for its .trashinfo keeps its start, cut at a character
// boundary, and its extension; Path= keeps the whole name, and the exclusive
// reservation makes the short name unique.
std::string candidateName(const std::string& name, int n) {
    std::string base = name, ext;
    size_t dot = name.rfind('.');
    // A dot at the start or the end marks no extension, so ".bashrc" and "name." are all base.
    // Only the last dot counts: "a.tar.gz" has base "a.tar" and extension "gz", and its second try
    // is "a.tar 2.gz".
    if (dot != std::string::npos && dot != 0 && dot + 1 != name.size()) {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    return fittedName(base, n == 1 ? std::string() : " " + std::to_string(n), ext, kLongestTrashedName);
}

}  // namespace

TrashFolder homeTrash() { return TrashFolder{xdgDataHome() / "Trash", {}}; }

std::optional<fs::path> topdirOf(const fs::path& item, int* err) {
    int e = 0;
    // The parent is resolved, not the item, so a link is placed by the folder it lies in and not
    // by its target.
    auto parent = realPath(item.parent_path().empty() ? fs::path(".") : item.parent_path(), &e);
    if (!parent) {
        if (err) *err = e;
        return std::nullopt;
    }
    struct stat st;
    if (::stat(parent->c_str(), &st) != 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    fs::path p = *parent;
    // For "/mnt/usb/a/b.txt" the climb starts at "/mnt/usb/a" and stops at "/mnt/usb" if "/mnt" is
    // on another device. A parent that can't be read also ends it.
    while (p != p.parent_path()) {
        struct stat up;
        if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        p = p.parent_path();
    }
    return p;
}

std::optional<TrashFolder> trashFor(const fs::path& item, int* err) {
    auto fail = [&](int e) -> std::optional<TrashFolder> {
        if (err) *err = e;
        return std::nullopt;
    };
    struct stat st;
    if (!lstatOf(item, st)) return fail(errno);
    TrashFolder home = homeTrash();
    auto homeDev = deviceOfNearest(home.root);
    if (homeDev && *homeDev == static_cast<std::uint64_t>(st.st_dev)) {
        // The parents are made here because prepare() makes only the root and its two folders. A
        // failure of mkdirs shows up in prepare() just below. The call overwrites st, so the
        // item's device must be compared before it.
        if (sys().fstatat(AT_FDCWD, home.root.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) mkdirs(home.root.parent_path(), 0700);
        if (!prepare(home)) return fail(ENODEV);
        return home;
    }
    int e = 0;
    auto top = topdirOf(item, &e);
    if (!top) return fail(e);
    struct stat shared;
    fs::path sharedRoot = *top / ".Trash";
    // The shared folder is used only when it is a real directory with the sticky bit, which keeps
    // users from removing each other's entries. If it doesn't qualify, or our folder in it can't
    // be prepared, the ".Trash-uid" folder is tried next.
    if (lstatOf(sharedRoot, shared) && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        TrashFolder t{sharedRoot / uidText(), *top};
        if (prepare(t)) return t;
    }
    TrashFolder own{*top / (".Trash-" + uidText()), *top};
    if (prepare(own)) return own;
    return fail(ENODEV);
}

std::string encodeTrashPath(std::string_view bytes) { return percentEncoded(bytes); }

std::string decodeTrashPath(std::string_view text) { return *percentDecoded(text, BadEscapes::keep); }

TrashResult trashItem(const fs::path& item) {
    TrashResult r;
    // What is in a Trash already is never trashed a second time.
    if (isInsideTrash(item)) {
        r.err = EINVAL;
        return r;
    }
    int e = 0;
    auto trash = trashFor(item, &e);
    if (!trash) {
        r.err = e;
        return r;
    }
    auto parent = realPath(item.parent_path(), &e);
    if (!parent) {
        r.err = e;
        return r;
    }
    // Only the parent is resolved, so a trashed link is recorded under its own name and place.
    fs::path origin = *parent / item.filename();
    // In a trash on /mnt/usb, "/mnt/usb/docs/a.txt" is recorded as "docs/a.txt", which stays right
    // when the volume is mounted elsewhere.
    std::string recorded = trash->isHome() ? origin.string() : origin.lexically_relative(trash->topdir).string();
    std::string body = "[Trash Info]\nPath=" + encodeTrashPath(recorded) + "\nDeletionDate=" + localDate() + "\n";
    std::string name = item.filename().string();
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = candidateName(name, n);
        fs::path info = trash->info() / (candidate + ".trashinfo");
        // O_EXCL makes creating the file the reservation: of two processes trying the same name,
        // one gets EEXIST and moves on to the next number.
        int fd = sys().openat(AT_FDCWD, info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            r.err = errno;
            return r;
        }
        // The record is written and flushed before the item moves, so an item is not moved without
        // its origin written down. The descriptor is closed whatever happened, and the first error
        // is the one reported.
        FsResult w = writeAll(fd, body);
        if (w && sys().fsync(fd) != 0) w.err = errno;
        if (::close(fd) != 0 && w) w.err = errno;
        if (!w) {
            sys().unlinkat(AT_FDCWD, info.c_str(), 0);
            r.err = w.err;
            return r;
        }
        fs::path target = trash->files() / candidate;
        FsResult mv = renameExclusive(item, target);
        if (!mv) {
            // The record must go when the item did not move, or it would describe something that
            // is not in the Trash and keep the name taken.
            sys().unlinkat(AT_FDCWD, info.c_str(), 0);
            if (mv.err == EEXIST) continue;  // an orphan in files/ holds the name
            r.err = mv.err;
            return r;
        }
        r.trashed = target;
        return r;
    }
    r.err = EEXIST;
    return r;
}

// Accepts direct children of a trash's files/ folder only; something deeper has no info file of
// its own. A root whose name gives no topdir must be the home trash, so "/home/u/project/files/a"
// is refused.
std::optional<TrashFolder> trashHolding(const fs::path& trashed) {
    fs::path files = trashed.parent_path();
    if (files.filename() != "files") return std::nullopt;
    TrashFolder t{files.parent_path(), topdirOfRoot(files.parent_path())};
    if (t.isHome() && t.root.lexically_normal() != homeTrash().root.lexically_normal()) return std::nullopt;
    return t;
}

std::optional<fs::path> trashFilesFolder(const fs::path& p) {
    fs::path normal = p.lexically_normal();
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();  // a trailing "/"
    fs::path home = homeTrash().files().lexically_normal();
    fs::path acc;
    // Works on the text of the path and returns the outermost match:
    // "/mnt/usb/.Trash-1000/files/a/files/b" gives "/mnt/usb/.Trash-1000/files". A "files" folder
    // outside a trash is passed over and the walk goes on.
    for (auto it = normal.begin(); it != normal.end(); ++it) {
        acc /= *it;
        if (*it != "files") continue;
        if (acc == home || !topdirOfRoot(acc.parent_path()).empty()) return acc;
    }
    return std::nullopt;
}

bool isInsideTrash(const fs::path& p) {
    auto files = trashFilesFolder(p);
    if (!files) return false;
    fs::path normal = p.lexically_normal();
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    // The files/ folder itself does not count as inside; only what lies below it does.
    return normal != *files;
}

std::optional<TrashInfo> readTrashInfo(const fs::path& trashed) {
    auto trash = trashHolding(trashed);
    if (!trash) return std::nullopt;
    std::string text;
    // The size is limited to 1 MiB and links are refused, since other programs can write to this
    // folder as well.
    if (!readFile(trash->info() / (trashed.filename().string() + ".trashinfo"), text, 1 << 20, Links::refuse))
        return std::nullopt;
    std::optional<fs::path> origin;
    std::string date;
    size_t at = 0;
    bool inGroup = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // For a last line without a newline this goes past the end of the text, which ends the
        // loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Any other group header switches reading off, so a Path= in a foreign group is
            // ignored. Within the group the first Path= wins.
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup) continue;
        if (line.rfind("Path=", 0) == 0 && !origin) {
            fs::path p = decodeTrashPath(std::string_view(line).substr(5));
            // A relative path has a meaning only against a topdir. The home trash has none, so
            // there the whole record is rejected.
            if (p.is_relative()) {
                if (trash->isHome()) return std::nullopt;
                p = trash->topdir / p;
            }
            origin = p.lexically_normal();
        } else if (line.rfind("DeletionDate=", 0) == 0 && date.empty()) {
            date = line.substr(13);
        }
    }
    // Path= is required, while a missing DeletionDate just leaves the date empty.
    if (!origin) return std::nullopt;
    return TrashInfo{*origin, date};
}

std::optional<fs::path> originOf(const fs::path& trashed) {
    auto info = readTrashInfo(trashed);
    if (!info) return std::nullopt;
    return info->origin;
}

void forgetTrashInfo(const fs::path& trashed) {
    if (auto trash = trashHolding(trashed))
        sys().unlinkat(AT_FDCWD, (trash->info() / (trashed.filename().string() + ".trashinfo")).c_str(), 0);
}

FsResult moveOutOfTrash(const fs::path& trashed, const fs::path& to) {
    // The record is deleted only after the move succeeded; a failed move leaves the item in the
    // Trash with its origin still known.
    FsResult r = renameExclusive(trashed, to);
    if (!r) return r;
    forgetTrashInfo(trashed);
    return {};
}

FsResult putBack(const fs::path& trashed, fs::path* originOut) {
    auto origin = originOf(trashed);
    if (!origin) return {ENOENT};
    // Set before the folder check, so the caller learns the origin even when its folder is gone
    // and ENOENT is returned.
    if (originOut) *originOut = *origin;
    if (!isRealFolder(origin->parent_path())) {
        struct stat st;
        // A parent that is a link to a folder is accepted as well, which the check before it, not
        // following links, would refuse.
        if (::stat(origin->parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {ENOENT};
    }
    return moveOutOfTrash(trashed, *origin);
}

// Lists where trashes may be and creates nothing; the second entry is given whether it exists or
// not. The sticky-bit condition must stay the same as in trashFor, or items trashed there would
// not be found again.
std::vector<TrashFolder> trashPlacesOf(const fs::path& top) {
    std::vector<TrashFolder> out;
    struct stat shared;
    if (lstatOf(top / ".Trash", shared) && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX))
        out.push_back(TrashFolder{top / ".Trash" / uidText(), top});
    out.push_back(TrashFolder{top / (".Trash-" + uidText()), top});
    return out;
}

bool isOwnTrash(const TrashFolder& t) {
    struct stat st;
    return lstatOf(t.root, st) && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && isRealFolder(t.files());
}

std::vector<TrashFolder> existingTrashes() {
    std::vector<TrashFolder> out;
    std::set<fs::path> seen;
    auto consider = [&](const TrashFolder& t) {
        // The order matters: a root enters seen only once it passed isOwnTrash. The set drops
        // repeats, such as a mount point listed twice in the mount table.
        if (isOwnTrash(t) && seen.insert(t.root.lexically_normal()).second) out.push_back(t);
    };
    consider(homeTrash());
    for (const MountEntry& mount : readMountTable())
        for (const TrashFolder& t : trashPlacesOf(mount.mountPoint)) consider(t);
    return out;
}

EmptyResult emptyTrash(const TrashFolder& trash, const std::function<bool()>& keepGoing) {
    EmptyResult r;
    int filesFd = sys().openat(AT_FDCWD, trash.files().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (filesFd < 0) {
        // A missing files/ folder means there is nothing to empty, so it is reported as success.
        r.err = errno == ENOENT ? 0 : errno;
        return r;
    }
    // Fd owns the descriptor from here on; the raw number is used below only while this object
    // lives.
    Fd files(filesFd);
    int infoFd = sys().openat(AT_FDCWD, trash.info().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    Fd info(infoFd);
    std::vector<std::string> names;
    // The names are collected before the first removal, because deleting entries while a directory
    // is being read can make the reading skip some.
    if (int e = forEachName(filesFd, [&](const char* n, std::size_t len, unsigned char) {
            names.emplace_back(n, len);
            return true;
        });
        e != 0) {
        r.err = e;
        return r;
    }
    for (const auto& n : names) {
        // Asked between items, so a stop takes effect after the current item. It also skips the
        // clean-up of leftover info files below.
        if (keepGoing && !keepGoing()) {
            r.cancelled = true;
            return r;
        }
        // The info file goes after its item, so an item that could not be removed keeps its
        // origin. The first error is kept and the remaining names are still tried.
        FsResult one = removeTreeAt(filesFd, n.c_str(), &r.removed, true);
        if (!one) {
            if (r.err == 0) r.err = one.err;
            continue;
        }
        if (info.valid()) sys().unlinkat(infoFd, (n + ".trashinfo").c_str(), 0);
    }
    // Info files whose item is gone describe nothing.
    if (info.valid()) {
        std::vector<std::string> infos;
        forEachName(infoFd, [&](const char* n, std::size_t len, unsigned char) {
            infos.emplace_back(n, len);
            return true;
        });
        for (const auto& n : infos) {
            const std::string suffix = ".trashinfo";
            // The length test leaves out a file named just ".trashinfo", which would give an empty
            // item name.
            if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
            std::string item = n.substr(0, n.size() - suffix.size());
            struct stat st;
            // "a.txt.trashinfo" is removed when files/ has no "a.txt". Only ENOENT proves that;
            // after another error the info file stays. Links are not followed, so a trashed link
            // with a missing target still counts as present.
            if (sys().fstatat(filesFd, item.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                sys().unlinkat(infoFd, n.c_str(), 0);
        }
    }
    // The sizes recorded there no longer fit once items are gone, so the file is dropped even if
    // some removals failed.
    sys().unlinkat(AT_FDCWD, (trash.root / "directorysizes").c_str(), 0);
    return r;
}

}  // namespace platform
