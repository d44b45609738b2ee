// SPDX-License-Identifier: GPL-3.0-or-later
// mimeapps.list through GLib's GKeyFile (see platform/fileviewer.h).
#include "platform/fileviewer.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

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

// The first entry of a ";"-separated list of desktop IDs that is installed.
std::optional<std::string> defaultIn(const fs::path& file) {
    GKeyFile* kf = g_key_file_new();
    std::optional<std::string> out;
    if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gsize n = 0;
        gchar** ids = g_key_file_get_string_list(kf, kGroup, FileViewer::kFolderType, &n, nullptr);
        for (gsize i = 0; ids && i < n && !out; ++i)
            if (ids[i][0]) out = std::string(ids[i]);
        g_strfreev(ids);
    }
    g_key_file_free(kf);
    return out;
}

int makeParents(const fs::path& file) { return mkdirs(file.parent_path(), 0777).err; }

// Loads the user's mimeapps.list (keeping comments), lets `edit` change it
// and writes it back atomically.
template <class Edit>
int editUserList(Edit edit) {
    fs::path file = xdgConfigHome() / "mimeapps.list";
    GKeyFile* kf = g_key_file_new();
    GError* err = nullptr;
    if (!g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_KEEP_COMMENTS, &err)) {
        bool missing = g_error_matches(err, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        g_clear_error(&err);
        if (!missing) {
            g_key_file_free(kf);
            return EIO;  // unreadable or malformed: left as it is
        }
    }
    edit(kf);
    int result = makeParents(file);
    if (result == 0 && !g_key_file_save_to_file(kf, file.c_str(), &err)) {
        result = EIO;
        g_clear_error(&err);
    }
    g_key_file_free(kf);
    return result;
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

int FileViewer::claim(std::optional<std::string>* previous) {
    if (!isInstalled()) return ENOENT;
    auto before = currentDefault();
    if (previous) *previous = before && *before != kDesktopID ? before : std::nullopt;
    int r = editUserList([](GKeyFile* kf) {
        const gchar* ids[] = {kDesktopID};
        g_key_file_set_string_list(kf, kGroup, kFolderType, ids, 1);
    });
    if (r != 0) return r;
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
    int r = editUserList([&](GKeyFile* kf) {
        if (previous && *previous != kDesktopID) {
            const gchar* ids[] = {previous->c_str()};
            g_key_file_set_string_list(kf, kGroup, kFolderType, ids, 1);
        } else {
            g_key_file_remove_key(kf, kGroup, kFolderType, nullptr);
        }
    });
    std::error_code ec;
    if (fs::remove(activationFile(), ec)) reloadBusConfig();
    return r;
}

}  // namespace platform
