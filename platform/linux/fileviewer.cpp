// SPDX-License-Identifier: GPL-3.0-or-later
// mimeapps.list through GLib's GKeyFile (see platform/fileviewer.h).
#include "platform/fileviewer.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/fs.h"
#include "platform/xdgpaths.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = "Default Applications";

std::vector<fs::path> configDirs() {
    std::vector<fs::path> out{xdgConfigHome()};
    const char* v = std::getenv("XDG_CONFIG_DIRS");
    std::string dirs = v && *v ? v : "/etc/xdg";
    std::stringstream ss(dirs);
    std::string d;
    while (std::getline(ss, d, ':'))
        if (!d.empty() && d[0] == '/') out.emplace_back(d);
    return out;
}

// The handler of folders a mimeapps.list names, read line by line as the
// desktop's own tools do (a line a key-file reader refuses does not hide it).
std::optional<std::string> defaultIn(const fs::path& file) {
    std::string text;
    if (!readFile(file, text, 16u << 20)) return std::nullopt;
    return FileViewer::defaultInText(text);
}

int makeParents(const fs::path& file) { return mkdirs(file.parent_path(), 0777).err; }

std::string trimmed(std::string_view v) {
    std::size_t b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t' || v[e - 1] == '\r')) --e;
    return std::string(v.substr(b, e - b));
}

// The user's mimeapps.list (through a link to where it points), its text
// ("" when missing) or the errno value of the failed read.
fs::path userList() {
    fs::path file = xdgConfigHome() / "mimeapps.list";
    std::error_code ec;
    if (fs::is_symlink(file, ec)) {
        fs::path target = fs::weakly_canonical(file, ec);
        if (!ec) return target;
    }
    return file;
}

int readUserList(const fs::path& file, std::string& text) {
    text.clear();
    FsResult r = readFile(file, text, 16u << 20);
    return r.err == ENOENT ? 0 : r.err;
}

int writeUserList(const fs::path& file, const std::string& text) {
    if (int r = makeParents(file)) return r;
    return replaceAtomically(file, text, 0644).err;
}

bool installedID(const std::string& id) {
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return false;
    g_object_unref(info);
    return true;
}

// Asks the session bus to read its service files again, so that a written or
// removed activation file counts now, not at the next login. Quietly nothing
// without a session bus.
void reloadBusConfig() {
    // Never autolaunch a bus for this.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!(address && *address) && !(runtime && *runtime && ::stat((fs::path(runtime) / "bus").c_str(), &st) == 0))
        return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReloadConfig", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
}

}  // namespace

bool FileViewer::isInstalled() {
    std::vector<fs::path> dirs{xdgDataHome()};
    for (auto& d : xdgDataDirs()) dirs.push_back(d);
    for (auto& d : dirs) {
        struct stat st {};
        if (::stat((d / "applications" / kDesktopID).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    return false;
}

bool FileViewer::isInstalledID(const std::string& id) { return installedID(id); }

std::optional<std::string> FileViewer::currentDefault() {
    std::vector<fs::path> files;
    for (auto& d : configDirs()) files.push_back(d / "mimeapps.list");
    files.push_back(xdgDataHome() / "applications" / "mimeapps.list");
    for (auto& d : xdgDataDirs()) files.push_back(d / "applications" / "mimeapps.list");
    for (auto& f : files)
        if (auto id = defaultIn(f)) return id;
    return std::nullopt;
}

bool FileViewer::isDefault() {
    auto id = currentDefault();
    return id && *id == kDesktopID;
}

fs::path FileViewer::activationFile() {
    return xdgDataHome() / "dbus-1" / "services" / "org.freedesktop.FileManager1.service";
}

std::optional<std::string> FileViewer::defaultInText(const std::string& text) {
    bool inGroup = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trimmed(line);
        if (!t.empty() && t[0] == '[') {
            inGroup = t == std::string("[") + kGroup + "]";
            continue;
        }
        std::size_t eq = t.find('=');
        if (!inGroup || eq == std::string::npos || trimmed(t.substr(0, eq)) != kFolderType) continue;
        std::string ids = trimmed(t.substr(eq + 1));
        std::string first = ids.substr(0, ids.find(';'));
        return first.empty() ? std::nullopt : std::optional<std::string>(trimmed(first));
    }
    return std::nullopt;
}

std::string FileViewer::withDefaultInText(const std::string& text, const std::optional<std::string>& id) {
    // Lines as they are, each with its own ending, so that every other line
    // (comments, other groups, lines no key-file reader accepts) stays.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    const std::string header = std::string("[") + kGroup + "]";
    const std::string ours = id ? std::string(kFolderType) + "=" + *id + ";\n" : std::string();
    std::vector<std::string> out;
    bool inGroup = false, placed = false, sawGroup = false;
    for (const std::string& line : lines) {
        std::string t = trimmed(line.substr(0, line.find('\n')));
        if (!t.empty() && t[0] == '[') {
            inGroup = t == header;
            out.push_back(line);
            if (inGroup && !sawGroup) {
                sawGroup = true;
                if (!placed && !ours.empty()) {
                    if (!out.back().empty() && out.back().back() != '\n') out.back() += '\n';
                    out.push_back(ours);
                    placed = true;
                }
            }
            continue;
        }
        std::size_t eq = t.find('=');
        if (inGroup && eq != std::string::npos && trimmed(t.substr(0, eq)) == kFolderType) continue;
        out.push_back(line);
    }
    if (!sawGroup && !ours.empty()) {
        if (!out.empty() && !out.back().empty() && out.back().back() != '\n') out.back() += '\n';
        if (!out.empty()) out.push_back("\n");
        out.push_back(header + "\n");
        out.push_back(ours);
    }
    std::string result;
    for (const std::string& l : out) result += l;
    return result;
}

int FileViewer::claim(std::optional<std::string>* previous) {
    if (!isInstalled()) return ENOENT;
    auto before = currentDefault();
    if (previous) *previous = before && *before != kDesktopID ? before : std::nullopt;
    const fs::path file = userList();
    std::string text;
    if (int r = readUserList(file, text)) return r;
    if (int r = writeUserList(file, withDefaultInText(text, std::string(kDesktopID)))) return r;
    fs::path activation = activationFile();
    if (makeParents(activation) == 0) {
        std::string exe = executablePath().string();
        std::ofstream out(activation, std::ios::trunc);
        out << "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=" << (exe.empty() ? "brindlex" : exe)
            << "\n";
        out.close();
        reloadBusConfig();
    }
    return 0;
}

int FileViewer::giveBack(const std::optional<std::string>& previous) {
    const fs::path file = userList();
    std::string text;
    int r = readUserList(file, text);
    // Only our own line is changed: a handler the user chose since stays.
    if (r == 0 && defaultInText(text) == std::optional<std::string>(kDesktopID)) {
        // Our line goes; when that alone does not bring the previous handler
        // back (it was the user's own line), the previous one is written.
        r = writeUserList(file, withDefaultInText(text, std::nullopt));
        if (r == 0 && previous && *previous != kDesktopID && installedID(*previous) && currentDefault() != previous)
            r = writeUserList(file, withDefaultInText(text, previous));
    }
    std::error_code ec;
    if (fs::remove(activationFile(), ec)) reloadBusConfig();
    return r;
}

}  // namespace platform
