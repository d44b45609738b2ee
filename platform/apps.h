// SPDX-License-Identifier: GPL-3.0-or-later
// Applications for a file, for the open-with lists, through GIO's
// GDesktopAppInfo: the desktop entries of applications/ under
// $XDG_DATA_HOME and each of $XDG_DATA_DIRS (the first entry of an ID wins),
// the types they open from each folder's mimeinfo.cache (kept by
// update-desktop-database, as package installs do), the associations and
// defaults of the mimeapps.list files (each place's
// "<desktop>-mimeapps.list" of $XDG_CURRENT_DESKTOP before its
// "mimeapps.list"), and the parents of a type: a Markdown file is plain text
// too, so the text editors open it. GIO watches those folders and reads them
// anew after a change, so an application installed while the program runs is
// in the next list; nothing here keeps a list of its own.
//
// Hidden entries, entries whose TryExec or Exec program is missing and
// entries with nothing to run are left out; NoDisplay entries stay in the
// lists of a type (they exist to open files without a menu entry of their
// own). Listing reads only local files; any thread.
//
// Launching never goes through a shell: GIO expands the Exec line into an
// argument vector, and the files go to it as file URIs made from their bytes
// (a name that is not UTF-8 arrives intact, as a path for %f and %F, and for
// %u and %U too unless the entry asks for URIs with X-GIO-NoFuse).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCollator>
#include <QList>
#include <QString>

#include "platform/spawn.h"

namespace platform {

struct DesktopApp {
    QString id;    // "org.example.Viewer.desktop"
    QString name;  // its Name, in the user's language
    QString icon;  // its Icon (a theme name or a path); may be empty
    bool operator==(const DesktopApp&) const = default;
};

// The order of application lists: number-aware and ignoring case, in the
// user's language (English under the C locale, which knows no numbers).
QCollator listCollator();

// The applications that open a type or one of its parents, one per desktop
// ID, in GIO's order (those the user added, then those that name the type
// itself, then those of its parents), without the user's removed ones.
QList<DesktopApp> applicationsForType(const QString& mimeType);
// The same for a file, by its type from the file name.
QList<DesktopApp> applicationsToOpen(const QByteArray& filePath);
// Every application a user may pick by hand (shown in menus of this
// desktop: not NoDisplay, nor kept from it by OnlyShowIn or NotShowIn), one
// per desktop ID, sorted by name.
QList<DesktopApp> allApplications();

// The application that opens a type: the first installed one that the
// type's [Default Applications] lines name in the mimeapps.list files
// ($XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS, then applications/ of the
// data folders), else the first that opens the type itself; then the same
// for each parent type in turn. Absent when no application opens it.
std::optional<DesktopApp> defaultApplication(const QString& mimeType);
// The same for a file, by its type as applicationsToOpen finds it.
std::optional<DesktopApp> defaultApplicationToOpen(const QByteArray& filePath);
// The installed application of a desktop ID, as the lists above would show
// it; absent when there is none (or it is hidden or cannot run).
std::optional<DesktopApp> applicationForId(const QString& desktopId);

// The application of a desktop entry file directly in an applications
// folder, as a menu shows it: by its desktop ID (so an entry of the same ID
// in an earlier data folder, a user's Hidden copy say, decides), and while
// GIO has not yet seen a just-installed entry, by the file itself. Absent
// when no menu shows it.
std::optional<DesktopApp> shownApplicationOfEntry(const QByteArray& entryPath);

// Whether `path` is a desktop entry directly in an applications folder of
// the data folders ($XDG_DATA_HOME/applications, each of $XDG_DATA_DIRS):
// an installed application, named by its desktop ID (the file name), which
// opening starts. Lexical: reads nothing.
bool isInstalledApplicationEntry(const QByteArray& path);
// Whether `folder` is one of those applications folders.
bool isApplicationsFolder(const QByteArray& folder);

// Makes the application the default of a type, for `xdg-mime` and every
// other desktop program too: GIO writes the [Default Applications] line
// (and an added association) into $XDG_CONFIG_HOME/mimeapps.list, keeping
// its other entries (not its comments). 0, ENOENT when the ID names no application, or the
// errno value of the failed write.
int setDefaultApplication(const QString& mimeType, const QString& desktopId);

// GIO's own notice that what the lists above answer may have changed: an
// applications folder, a mimeinfo.cache or a mimeapps.list changed and GIO
// read it anew. watchApplications() starts counting those notices; call it
// on the main thread, whose loop runs GLib's default main context, where
// GIO tells them (GIO tells nothing until a list was first asked). A list
// asked while the count stays the same is what GIO would answer again.
void watchApplications();
std::uint64_t applicationsChangeCount();

// The MIME type of a file as the lists above look it up: by its name
// (platform/mime), never by reading it.
QString mimeTypeOfFile(const QByteArray& filePath);

// Starts the application of a desktop ID on `files` (absolute paths in the
// file system's bytes), detached, in the entry's Path folder when it names
// one; %f entries run once per file. Starting looks the program up and may
// wait for the session bus: call it off the main thread. 0, ENOENT when the
// ID names no application that can run or its program is not found, or the
// errno value of the failed start.
int launch(const QString& desktopId, const std::vector<std::string>& files);

// Starts a terminal in `folder`: $TERMINAL when it names a program that can
// be found, else x-terminal-emulator. ENOENT when neither is installed.
SpawnResult openInTerminal(const std::filesystem::path& folder);

}  // namespace platform
