// SPDX-License-Identifier: GPL-3.0-or-later
// Applications for a type, the default application, setting it and
// launching an entry, through GIO's GDesktopAppInfo (see platform/apps.h).
// GIO keeps its own index of the desktop entries and mimeapps.list files and
// refreshes it from file monitors on its worker thread, so each call here
// asks it anew and sees what was installed since; its app info monitor then
// tells the change (watchApplications).
#include "platform/apps.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QFile>
#include <QLocale>

#include "platform/mime.h"
#include "platform/pathtext.h"
#include "platform/xdgpaths.h"

namespace platform {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppRef = std::unique_ptr<GAppInfo, Unref>;

struct ErrorRef {
    GError* error = nullptr;
    ~ErrorRef() { g_clear_error(&error); }
};

// The errno value a GIO or GLib error stands for; EIO for the rest.
int errnoOf(const GError* error) {
    if (!error) return EIO;
    if (error->domain == G_SPAWN_ERROR) {
        switch (error->code) {
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
        case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
        case G_SPAWN_ERROR_NOMEM: return ENOMEM;
        case G_SPAWN_ERROR_CHDIR: return ENOENT;  // the entry's Path folder
        default: return EIO;
        }
    }
    if (error->domain == G_FILE_ERROR) {
        switch (error->code) {
        case G_FILE_ERROR_NOENT: return ENOENT;
        case G_FILE_ERROR_ACCES: return EACCES;
        case G_FILE_ERROR_PERM: return EPERM;
        case G_FILE_ERROR_ROFS: return EROFS;
        case G_FILE_ERROR_NOSPC: return ENOSPC;
        case G_FILE_ERROR_ISDIR: return EISDIR;
        case G_FILE_ERROR_NOTDIR: return ENOTDIR;
        default: return EIO;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_NOT_FOUND: return ENOENT;
        case G_IO_ERROR_PERMISSION_DENIED: return EACCES;
        case G_IO_ERROR_NO_SPACE: return ENOSPC;
        case G_IO_ERROR_READ_ONLY: return EROFS;
        default: return EIO;
        }
    }
    return EIO;
}

// Whether launching the entry can start anything: an Exec line, or D-Bus
// activation. (GIO lists entries without either.)
bool canRun(GAppInfo* app) {
    if (g_app_info_get_commandline(app)) return true;
    return G_IS_DESKTOP_APP_INFO(app) &&
           g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE);
}

// The entry as the lists show it, under the desktop ID given.
std::optional<DesktopApp> describeAs(GAppInfo* app, const char* id) {
    if (!app || !G_IS_DESKTOP_APP_INFO(app) || !canRun(app) || !id) return std::nullopt;
    gchar* icon = g_desktop_app_info_get_string(G_DESKTOP_APP_INFO(app), G_KEY_FILE_DESKTOP_KEY_ICON);
    DesktopApp out{QString::fromUtf8(id), QString::fromUtf8(g_app_info_get_name(app)), QString::fromUtf8(icon)};
    g_free(icon);
    return out;
}

std::optional<DesktopApp> describe(GAppInfo* app) { return app ? describeAs(app, g_app_info_get_id(app)) : std::nullopt; }

// The entries of a GIO list that can run, the list freed.
QList<DesktopApp> describeAll(GList* apps, bool onlyShown) {
    QList<DesktopApp> out;
    for (GList* i = apps; i; i = i->next) {
        auto* app = static_cast<GAppInfo*>(i->data);
        if (onlyShown && !g_app_info_should_show(app)) continue;
        if (auto described = describe(app)) out.append(*described);
    }
    g_list_free_full(apps, g_object_unref);
    return out;
}

AppRef appForId(const QString& desktopId) {
    if (desktopId.isEmpty()) return nullptr;
    return AppRef(G_APP_INFO(g_desktop_app_info_new(desktopId.toUtf8().constData())));
}

}  // namespace

QCollator listCollator() {
    QCollator collator(QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QList<DesktopApp> applicationsForType(const QString& mimeType) {
    if (mimeType.isEmpty()) return {};
    return describeAll(g_app_info_get_all_for_type(mimeType.toUtf8().constData()), false);
}

QList<DesktopApp> allApplications() {
    QList<DesktopApp> out = describeAll(g_app_info_get_all(), true);
    const QCollator collator = listCollator();
    std::stable_sort(out.begin(), out.end(),
                     [&](const DesktopApp& a, const DesktopApp& b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}

namespace {
std::atomic<std::uint64_t> gApplicationChanges{0};
}  // namespace

void watchApplications() {
    // GIO's monitor of the thread's default main context, kept for the
    // program's life.
    static const bool watching = [] {
        GAppInfoMonitor* monitor = g_app_info_monitor_get();
        g_signal_connect(monitor, "changed",
                         G_CALLBACK(+[](GAppInfoMonitor*, gpointer) { gApplicationChanges.fetch_add(1); }), nullptr);
        return true;
    }();
    (void)watching;
}

std::uint64_t applicationsChangeCount() { return gApplicationChanges.load(); }

QString mimeTypeOfFile(const QByteArray& filePath) {
    return mimeNameForFileName(QFile::decodeName(filePath.mid(filePath.lastIndexOf('/') + 1)));
}

QList<DesktopApp> applicationsToOpen(const QByteArray& filePath) {
    return applicationsForType(mimeTypeOfFile(filePath));
}

std::optional<DesktopApp> applicationForId(const QString& desktopId) { return describe(appForId(desktopId).get()); }

namespace {
// The applications folders, the one that wins an ID first.
std::vector<std::string> applicationsFolders() {
    std::vector<std::string> out{standardizedPath((xdgDataHome() / "applications").native())};
    for (const std::filesystem::path& dir : xdgDataDirs()) out.push_back(standardizedPath((dir / "applications").native()));
    return out;
}
}  // namespace

bool isApplicationsFolder(const QByteArray& folder) {
    const std::vector<std::string> all = applicationsFolders();
    return std::find(all.begin(), all.end(), standardizedPath(folder.toStdString())) != all.end();
}

std::optional<DesktopApp> shownApplicationOfEntry(const QByteArray& entryPath) {
    const qsizetype slash = entryPath.lastIndexOf('/');
    const QByteArray file = entryPath.mid(slash + 1);
    const QString id = QFile::decodeName(file);
    if (auto app = appForId(id)) {
        if (!g_app_info_should_show(app.get())) return std::nullopt;
        return describe(app.get());
    }
    // GIO knows no application of this ID: an earlier folder's entry of the
    // same name hides it, or GIO has not read the folder since the entry came.
    const std::string folder = standardizedPath(entryPath.left(std::max<qsizetype>(slash, 1)).toStdString());
    for (const std::string& earlier : applicationsFolders()) {
        if (earlier == folder) break;
        if (::access((earlier + "/" + file.toStdString()).c_str(), F_OK) == 0) return std::nullopt;
    }
    const AppRef app(G_APP_INFO(g_desktop_app_info_new_from_filename(entryPath.constData())));
    if (!app || g_desktop_app_info_get_is_hidden(G_DESKTOP_APP_INFO(app.get())) || !g_app_info_should_show(app.get()))
        return std::nullopt;
    return describeAs(app.get(), file.constData());
}

bool isInstalledApplicationEntry(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || !path.endsWith(".desktop") || path.size() - slash - 1 <= qsizetype(sizeof(".desktop") - 1))
        return false;
    return isApplicationsFolder(slash == 0 ? QByteArray("/") : path.left(slash));
}

std::optional<DesktopApp> defaultApplication(const QString& mimeType) {
    if (mimeType.isEmpty()) return std::nullopt;
    const AppRef app(g_app_info_get_default_for_type(mimeType.toUtf8().constData(), FALSE));
    if (auto found = describe(app.get())) return found;
    // GIO's choice cannot run: the first one that can.
    const QList<DesktopApp> all = app ? applicationsForType(mimeType) : QList<DesktopApp>{};
    if (all.isEmpty()) return std::nullopt;
    return all.front();
}

std::optional<DesktopApp> defaultApplicationToOpen(const QByteArray& filePath) {
    return defaultApplication(mimeTypeOfFile(filePath));
}

int setDefaultApplication(const QString& mimeType, const QString& desktopId) {
    const AppRef app = appForId(desktopId);
    if (!app || mimeType.isEmpty()) return ENOENT;
    ErrorRef e;
    if (!g_app_info_set_as_default_for_type(app.get(), mimeType.toUtf8().constData(), &e.error)) return errnoOf(e.error);
    return 0;
}

int launch(const QString& desktopId, const std::vector<std::string>& files) {
    const AppRef app = appForId(desktopId);
    if (!app || !canRun(app.get())) return ENOENT;
    GList* uris = nullptr;
    for (const std::string& file : files) {
        ErrorRef e;
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &e.error);  // percent-encodes the bytes
        if (!uri) {
            g_list_free_full(uris, g_free);
            return EINVAL;  // not an absolute path
        }
        uris = g_list_prepend(uris, uri);
    }
    uris = g_list_reverse(uris);
    ErrorRef e;
    const bool started = g_app_info_launch_uris(app.get(), uris, nullptr, &e.error);
    g_list_free_full(uris, g_free);
    return started ? 0 : errnoOf(e.error);
}

SpawnResult openInTerminal(const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> program;
    if (const char* terminal = std::getenv("TERMINAL"); terminal && *terminal) program = findExecutable(terminal);
    if (!program) program = findExecutable("x-terminal-emulator");
    if (!program) return {ENOENT, -1};
    return spawnDetached(*program, {}, folder);
}

}  // namespace platform
