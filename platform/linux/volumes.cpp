// SPDX-License-Identifier: GPL-3.0-or-later
// Mount table, volume filtering, locality and capacity.
#include "platform/volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QString>

#include "platform/dirlist.h"
#include "platform/fs.h"
#include "platform/pathtext.h"

namespace platform {

namespace {

// `path` lies strictly below `folder` (component-wise).
bool isBelow(const std::string& path, const std::string& folder) {
    // The root already ends in the slash that the general test looks for after the prefix, so it
    // needs its own case: "/mnt" is below "/", while "/" itself is not.
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    // The size test comes first so that the index is in range. The slash test then keeps "/mntx"
    // from counting as below "/mnt", while "/mnt/usb" does.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool isAtOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || isBelow(path, folder);
}

std::string lexical(const std::filesystem::path& p) { return standardizedPath(p.native()); }

}  // namespace

// Types are compared in full, so "fuse.gvfsd-fuse" matches but a bare "fuse" does not.
// shownVolumes() drops what matches here, and "tmpfs" is left out of the table so that it can
// pass.
bool isPseudoFileSystem(std::string_view t) {
    static const char* const kPseudo[] = {
        "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "pstore", "efivarfs", "bpf",
        "tracefs", "debugfs", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs", "binfmt_misc", "nsfs",
        "rpc_pipefs", "ramfs", "squashfs", "overlay", "fuse.gvfsd-fuse",
    };
    for (const char* p : kPseudo)
        if (t == p) return true;
    return false;
}

// A FUSE type matches only in its full "fuse.name" spelling. Both the isNetwork flag in
// shownVolumes() and isNetworkPath() depend on this table.
bool isNetworkFileSystem(std::string_view t) {
    static const char* const kNetwork[] = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "glusterfs", "afs", "davfs",
        "fuse.sshfs", "fuse.rclone", "fuse.s3fs",
    };
    for (const char* n : kNetwork)
        if (t == n) return true;
    return false;
}

std::string currentUserName() {
    if (const char* u = std::getenv("USER"); u && *u) return u;
    struct passwd pw;
    struct passwd* result = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 with a null result when the user id has no entry, so both are tested.
    // The name points into buf and must be copied into the returned string before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name)
        return result->pw_name;
    return {};
}

std::vector<std::filesystem::path> volumeParents() {
    std::vector<std::filesystem::path> out;
    std::string user = currentUserName();
    // The name becomes one path component. With a slash in it, it would lead to another folder,
    // and an absolute one would replace "/media" altogether. Without a usable name only "/mnt" is
    // returned.
    if (!user.empty() && user.find('/') == std::string::npos) {
        out.push_back(std::filesystem::path("/media") / user);
        out.push_back(std::filesystem::path("/run/media") / user);
    }
    out.push_back("/mnt");
    return out;
}

std::optional<std::filesystem::path> gvfsFolder() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    // An empty value is refused here too, since its first character is the terminating NUL.
    if (!rt || rt[0] != '/') return std::nullopt;
    return std::filesystem::path(rt) / "gvfs";
}

// Works on the text of the path alone and never consults the mount table, so the result is where a
// volume would be mounted by convention, whether or not one is there now. A parent folder itself
// gives nullopt, because isBelow() is strict.
std::optional<std::filesystem::path> conventionalMountPoint(const std::filesystem::path& path) {
    std::string p = lexical(path);
    std::vector<std::filesystem::path> parents = volumeParents();
    if (auto g = gvfsFolder()) parents.push_back(*g);
    for (const auto& parent : parents) {
        std::string base = lexical(parent);
        if (!isBelow(p, base)) continue;
        // Keeps the parent plus one component. For "/mnt/usb/a" with base "/mnt", start is 5 and
        // the next slash is at 8, which gives "/mnt/usb". With no further slash the whole path is
        // the mount point.
        size_t start = base.size() + 1;
        size_t end = p.find('/', start);
        return std::filesystem::path(p.substr(0, end == std::string::npos ? p.size() : end));
    }
    return std::nullopt;
}

// Keeps the root and the mounts below the volume folders, one volume per mount point. The root is
// put first wherever the table lists it; the others stay in the order in which their mount points
// first appear.
std::vector<Volume> shownVolumes(const std::vector<MountEntry>& table) {
    std::vector<std::string> parents;
    for (const auto& p : volumeParents()) parents.push_back(lexical(p));
    std::vector<Volume> out;
    auto place = [&](const MountEntry& e) {
        Volume v;
        v.mountPoint = e.mountPoint;
        v.fsType = e.fsType;
        v.source = e.source;
        v.device = e.device;
        v.readOnly = e.readOnly;
        v.isNetwork = isNetworkFileSystem(e.fsType);
        v.isRoot = e.mountPoint == "/";
        // A later table line for the same mount point covers the earlier one, so it overwrites
        // that volume in place and the list order does not change.
        auto same = std::find_if(out.begin(), out.end(), [&](const Volume& o) { return o.mountPoint == v.mountPoint; });
        if (same != out.end())
            *same = v;
        else if (v.isRoot)
            out.insert(out.begin(), v);
        else
            out.push_back(v);
    };
    for (const auto& e : table) {
        if (e.mountPoint == "/") {
            // A root of a pseudo type, such as "overlay", is left out. The continue applies either
            // way, so the root never reaches the tests for volume folders.
            if (!isPseudoFileSystem(e.fsType)) place(e);
            continue;
        }
        bool below = std::any_of(parents.begin(), parents.end(), [&](const std::string& p) { return isBelow(e.mountPoint, p); });
        const std::string point = lexical(e.mountPoint);
        // Also accepts mounts directly in "/media", which the parents list does not cover because
        // it holds only the user's own folder there. "/media/usb" passes; "/media/other/usb" does
        // not unless "other" is the current user.
        below = below || std::filesystem::path(point).parent_path() == "/media";
        if (!below) continue;
        if (isPseudoFileSystem(e.fsType)) continue;
        place(e);  // tmpfs is kept here: it is mounted below a volume folder
    }
    return out;
}

std::optional<MountEntry> mountForDevice(const std::vector<MountEntry>& table, std::uint64_t device) {
    // Searched from the end, so that the latest of several mounts of one device is returned.
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (it->device == device) return *it;
    return std::nullopt;
}

// The longest mount point at or above the path wins: for "/mnt/usb/a", "/mnt/usb" beats "/mnt" and
// "/". The comparison is textual, so symbolic links in the path are not followed.
std::optional<MountEntry> mountContaining(const std::vector<MountEntry>& table, const std::filesystem::path& path) {
    std::string p = lexical(path);
    const MountEntry* best = nullptr;
    for (const auto& e : table) {
        if (!isAtOrBelow(p, e.mountPoint)) continue;
        // Later lines mount over earlier ones at the same point.
        if (!best || e.mountPoint.size() >= best->mountPoint.size()) best = &e;
    }
    if (!best) return std::nullopt;
    return *best;
}

bool isNetworkPath(const std::vector<MountEntry>& table, const std::filesystem::path& path) {
    // The gvfs folder is tested by its path because its type, "fuse.gvfsd-fuse", is not in the
    // network table. The folder itself is not strictly below and falls through to the mount
    // lookup.
    if (auto g = gvfsFolder(); g && isBelow(lexical(path), lexical(*g))) return true;
    auto m = mountContaining(table, path);
    return m && isNetworkFileSystem(m->fsType);
}

// On failure the result is nullopt and *err holds errno; on success *err is 0. Callers may pass a
// null err.
std::optional<Capacity> capacity(const std::filesystem::path& path, int* err) {
    struct statvfs s;
    if (fsSyscalls().statvfs(path.c_str(), &s) != 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    if (err) *err = 0;
    Capacity c;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast comes
    // before the multiplication so that it is done in 64 bits: 1000 blocks of 4096 bytes give
    // 4096000.
    c.available = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    c.total = static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
    c.readOnly = (s.f_flag & ST_RDONLY) != 0;
    return c;
}

std::string unescapeUdevName(std::string_view name) {
    const auto hex = hexDigitValue;
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // Four characters must be present, a backslash, "x" and two hex digits; an incomplete
        // sequence is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
            hex(name[i + 3]) >= 0) {
            // For "\x20" this is (2 << 4) | 0 = 32, a space. Adding 3 here and 1 in the loop
            // header steps over all four characters.
            out += static_cast<char>((hex(name[i + 2]) << 4) | hex(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Collects each label twice, by device number and by resolved node path, for the two lookups in
// labelFor(). If the folder cannot be opened both lists stay empty and every lookup gives an empty
// label.
VolumeLabels::VolumeLabels(const std::filesystem::path& folder) {
    const Fd dir(fsSyscalls().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dir.valid()) return;
    forEachName(dir.get(), [&](const char* name, std::size_t, unsigned char) {
        if (name[0] == '.') return true;
        struct stat st {};
        // Flag 0 follows the link, so st_rdev is the number of the device node and not of the
        // link.
        if (::fstatat(dir.get(), name, &st, 0) != 0) return true;  // a dangling link
        const std::string label = unescapeUdevName(name);
        byDevice_.emplace_back(static_cast<std::uint64_t>(st.st_rdev), label);
        // With a null buffer realpath allocates the result, which has to be freed here after it is
        // copied.
        if (char* node = ::realpath((folder / name).c_str(), nullptr)) {
            byNode_.emplace_back(node, label);
            std::free(node);
        }
        return true;
    });
}

// The device number is tried first, then the source's resolved path. An empty string means that no
// label was found.
std::string VolumeLabels::labelFor(const MountEntry& entry) const {
    if (entry.device != 0)
        for (const auto& [device, label] : byDevice_)
            if (device == entry.device) return label;
    // A source in /dev (btrfs and others show another device number).
    if (byNode_.empty() || entry.source.rfind("/dev/", 0) != 0) return {};
    char* node = ::realpath(entry.source.c_str(), nullptr);
    if (!node) return {};
    const std::string canonical = node;
    std::free(node);
    for (const auto& [path, label] : byNode_)
        if (path == canonical) return label;
    return {};
}

// Reads the mount table and the labels afresh at each call. Any path inside the volume works,
// since mountContaining() finds the mount that covers it.
QString volumeLabel(const std::filesystem::path& mountPoint) {
    const auto entry = mountContaining(readMountTable(), mountPoint);
    if (!entry) return {};
    return QString::fromStdString(VolumeLabels().labelFor(*entry));
}

// The open mount table and its notifier.
struct MountMonitor::Impl {
    Fd fd;
    // Stays null when the file could not be opened, which is what active() reports.
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> changed;
};

MountMonitor::MountMonitor(std::function<void()> changed, const std::filesystem::path& file)
    : d(std::make_unique<Impl>()) {
    d->changed = std::move(changed);
    d->fd = Fd(fsSyscalls().openat(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!d->fd.valid()) return;
    // The kernel signals a changed mount table under /proc as an exceptional condition, not as new
    // data to read, so a Read notifier would not serve here.
    d->notifier = std::make_unique<QSocketNotifier>(d->fd.get(), QSocketNotifier::Exception);
    // The lambda holds the Impl, whose address stays fixed on the heap. The notifier is also the
    // connection's context, so the connection ends with it.
    Impl* impl = d.get();
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(), [impl] {
        // Reading the file again acknowledges the change.
        char buf[4096];
        ::lseek(impl->fd.get(), 0, SEEK_SET);
        while (fsSyscalls().read(impl->fd.get(), buf, sizeof buf) > 0) {
        }
        if (impl->changed) impl->changed();
    });
}

MountMonitor::~MountMonitor() {
    // The notifier must go before the descriptor it watches is closed.
    d->notifier.reset();
    d->fd = Fd();
}

bool MountMonitor::active() const { return d->notifier != nullptr; }

}  // namespace platform
