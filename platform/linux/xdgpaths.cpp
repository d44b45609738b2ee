// SPDX-License-Identifier: GPL-3.0-or-later
// XDG base folders and program locations, read from the environment at every
// call (see platform/xdgpaths.h).
#include "platform/xdgpaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/fs.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// The value of an environment variable when it is set, not empty and an
// absolute path.
std::optional<fs::path> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

}  // namespace

// Tries HOME, then the password database, and ends with "/", so the result is always an absolute
// path.
fs::path homeFolder() {
    if (auto h = absoluteEnv("HOME")) return *h;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed limit, and this test catches that too.
    if (size < 1024) size = 16384;
    std::vector<char> buf(static_cast<size_t>(size));
    struct passwd pw;
    struct passwd* out = nullptr;
    while (true) {
        int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out);
        // getpwuid_r returns its error code instead of setting errno. ERANGE means that the buffer
        // is too small; it doubles until it reaches 1 MiB, six steps from 16384, and then the loop
        // gives up.
        if (rc == ERANGE && buf.size() < (1u << 20)) { buf.resize(buf.size() * 2); continue; }
        break;
    }
    // out is null after any failure or when the user has no entry. The folder text lies in buf, so
    // it is copied into the path here.
    if (out && out->pw_dir && out->pw_dir[0] == '/') return fs::path(out->pw_dir);
    return fs::path("/");
}

fs::path xdgDataHome() {
    // A relative value counts as unset, as in the config and cache variants below, so the result
    // does not depend on the working directory.
    if (auto v = absoluteEnv("XDG_DATA_HOME")) return *v;
    return homeFolder() / ".local" / "share";
}

fs::path xdgConfigHome() {
    if (auto v = absoluteEnv("XDG_CONFIG_HOME")) return *v;
    return homeFolder() / ".config";
}

fs::path xdgCacheHome() {
    if (auto v = absoluteEnv("XDG_CACHE_HOME")) return *v;
    return homeFolder() / ".cache";
}

std::vector<fs::path> xdgDataDirs() {
    std::vector<fs::path> out;
    const char* v = std::getenv("XDG_DATA_DIRS");
    if (v && *v) {
        std::string s(v);
        size_t i = 0;
        // The bound includes s.size() so that the last entry is handled: for "/a:/b" i is 0, 3 and
        // then 6. Empty and relative entries are dropped, the order is kept, and the defaults
        // apply if nothing remains.
        while (i <= s.size()) {
            size_t j = s.find(':', i);
            if (j == std::string::npos) j = s.size();
            std::string part = s.substr(i, j - i);
            if (!part.empty() && part[0] == '/') out.emplace_back(part);
            i = j + 1;
        }
    }
    if (out.empty()) out = {fs::path("/usr/local/share"), fs::path("/usr/share")};
    return out;
}

std::optional<fs::path> xdgRuntimeDir() { return absoluteEnv("XDG_RUNTIME_DIR"); }

fs::path appFolder() { return xdgDataHome() / "Brindlex"; }
fs::path appCacheFolder() { return xdgCacheHome() / "Brindlex"; }
fs::path appConfigFolder() { return xdgConfigHome() / "Brindlex"; }

int ensureAppFolder() { return mkdirs(appFolder(), 0700).err; }

// Looks for a line such as XDG_MUSIC_DIR="$HOME/Music" in user-dirs.dirs. The first matching line
// with a usable value wins; after that come the built-in names, and the home folder for an unknown
// key.
fs::path userFolder(const std::string& key) {
    const std::string wanted = "XDG_" + key + "_DIR";
    std::string text;
    // A missing or unreadable file is treated as empty, which leads straight to the defaults.
    if (!readFile(xdgConfigHome() / "user-dirs.dirs", text)) text.clear();
    const fs::path home = homeFolder();
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        if (line.compare(b, wanted.size(), wanted) != 0) continue;
        size_t eq = line.find('=', b + wanted.size());
        if (eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
        // Quotes are removed only as a pair; the size test keeps a lone quote from being taken for
        // both ends.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        std::string unescaped;
        for (size_t i = 0; i < v.size(); ++i) {
            // Drops the backslash and keeps the next character as it is, so an escaped quote
            // becomes a plain one.
            if (v[i] == '\\' && i + 1 < v.size()) { unescaped += v[++i]; continue; }
            unescaped += v[i];
        }
        if (unescaped.rfind("$HOME", 0) == 0) {
            // The leading slashes must go, because joining an absolute path would replace home:
            // "$HOME/Music" leaves "Music", while "$HOME/" leaves nothing and means home itself.
            std::string rest = unescaped.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
            return rest.empty() ? home : home / rest;
        }
        // A relative value is passed over and the search goes on with the next line.
        if (!unescaped.empty() && unescaped[0] == '/') return fs::path(unescaped);
    }
    static const std::pair<const char*, const char*> defaults[] = {
        {"DESKTOP", "Desktop"},     {"DOWNLOAD", "Downloads"}, {"DOCUMENTS", "Documents"},
        {"MUSIC", "Music"},         {"PICTURES", "Pictures"},  {"VIDEOS", "Videos"},
        {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"},
    };
    for (const auto& [k, name] : defaults)
        if (key == k) return home / name;
    return home;
}

// Prefers a fixed folder in the runtime folder, the same one at each call. If that cannot be used,
// each call makes a new folder under TMPDIR or "/tmp".
std::optional<fs::path> privateTempFolder() {
    if (auto rt = xdgRuntimeDir()) {
        fs::path dir = *rt / "brindlex";
        fs::path temp = dir / "temp";
        bool usable = true;
        // The outer folder comes first because mkdirat creates a single level.
        for (const fs::path& p : {dir, temp}) {
            if (fsSyscalls().mkdirat(AT_FDCWD, p.c_str(), 0700) != 0 && errno != EEXIST) { usable = false; break; }
            struct stat st;
            // An existing folder is accepted only if it is a real directory, not a link to one,
            // belongs to the effective user and gives group and others no rights: 0700 & 077 is 0,
            // while 0755 & 077 is 055 and is refused.
            if (fsSyscalls().fstatat(AT_FDCWD, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
                st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
                usable = false;
                break;
            }
        }
        if (usable) return temp;
    }
    const char* t = std::getenv("TMPDIR");
    std::string base = (t && t[0] == '/') ? t : "/tmp";
    std::string templ = base + "/brindlex-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    // mkdtemp writes the final name over the X characters, so it needs a writable, NUL-terminated
    // buffer.
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return std::nullopt;
    return fs::path(buf.data());
}

fs::path executablePath() {
    std::vector<char> buf(4096);
    while (true) {
        long n = fsSyscalls().readlinkat(AT_FDCWD, "/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink adds no terminator and cuts a long target without an error. A result that fills
        // the buffer may therefore be incomplete and is read again with twice the room.
        if (static_cast<size_t>(n) < buf.size()) return fs::path(std::string(buf.data(), static_cast<size_t>(n)));
        buf.resize(buf.size() * 2);
    }
}

fs::path executableFolder() {
    fs::path exe = executablePath();
    return exe.empty() ? fs::path() : exe.parent_path();
}

fs::path installedShareFolder() {
    // Asked about once a second (the model's readiness); the program's
    // place is read once, as it was when it started.
    static const fs::path share = [] {
        const fs::path dir = executableFolder();
        // Steps from the program's folder to its sibling: "/usr/bin" becomes "/usr/share/brindlex"
        // once the ".." is resolved in the text. An unknown program folder gives an empty path.
        return dir.empty() ? fs::path() : (dir / ".." / "share" / "brindlex").lexically_normal();
    }();
    return share;
}

}  // namespace platform
