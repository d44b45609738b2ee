// SPDX-License-Identifier: GPL-3.0-or-later
// Applications for a file, for the open-with lists: the
// desktop entries (applications/ under $XDG_DATA_HOME, then each of
// $XDG_DATA_DIRS; the first entry of an ID wins) whose MimeType lists the
// file's type, plus the user's [Added Associations] and minus the [Removed
// Associations] of mimeapps.list. Hidden entries and entries that are not
// applications are left out, and so are entries without an Exec line or
// whose TryExec program is missing; NoDisplay entries stay (they exist to
// open files without a menu entry of their own). Read anew at each call; any
// thread.
//
// Launching never goes through a shell: the Exec line is split by the
// desktop entry quoting rules into an argument vector, field codes are
// expanded into whole arguments (a file name with spaces or "$" stays one
// argument), and the program is started detached (platform::spawnDetached).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCollator>
#include <QList>
#include <QString>

#include "platform/spawn.h"

namespace platform {

struct DesktopApp {
    QString id;    // "org.example.Viewer.desktop"
    QString path;  // the entry's file
    QString name;  // its Name
    QString icon;  // its Icon (a theme name or a path); may be empty
    bool operator==(const DesktopApp&) const = default;
};

// The order of application lists: number-aware and ignoring case, in the
// user's language (English under the C locale, which knows no numbers).
QCollator listCollator();

// One entry per desktop ID, sorted by the ID without ".desktop" in the
// number-aware, case-insensitive order of file names.
QList<DesktopApp> applicationsForType(const QString& mimeType);
// The same for a file, by its type from the file name (and, for a name
// without a known extension, its content).
QList<DesktopApp> applicationsToOpen(const QByteArray& filePath);
// Every application a user may pick by hand (not hidden, not NoDisplay),
// one per desktop ID, sorted by name.
QList<DesktopApp> allApplications();

// The user's default application for a type: the first desktop ID of the
// type's [Default Applications] line that names an installed application,
// in the mimeapps.list files of $XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS,
// then applications/ of $XDG_DATA_HOME and each of $XDG_DATA_DIRS (each
// place's "<desktop>-mimeapps.list" of $XDG_CURRENT_DESKTOP before its
// "mimeapps.list"). Absent when none is set.
std::optional<DesktopApp> defaultApplication(const QString& mimeType);
// The same for a file, by its type as applicationsToOpen finds it.
std::optional<DesktopApp> defaultApplicationToOpen(const QByteArray& filePath);
// The installed application of a desktop ID, as the lists above would show
// it; absent when there is none (or it is hidden or broken).
std::optional<DesktopApp> applicationForId(const QString& desktopId);

// The MIME type of a file as the lists above look it up.
QString mimeTypeOfFile(const QByteArray& filePath);

// The programs to run so that the entry opens `files` (absolute paths in
// the file system's bytes): each an argument vector, the program first as
// the Exec line names it. Field codes: %f one file (the entry then runs
// once per file), %F all files, %u and %U the same as file URIs, %i
// "--icon" and the Icon, %c the Name, %k the entry's own path, %% a "%";
// the deprecated %d %D %n %N %v %m are dropped. Empty when the entry cannot
// be read, has no Exec line, or its quoting is broken.
std::vector<std::vector<std::string>> launchArguments(const std::filesystem::path& desktopEntryPath,
                                                      const std::vector<std::string>& files);
// Splits an Exec value (already unescaped as a key file string) into
// arguments and expands its field codes; exposed for the tests. Absent when
// the quoting is broken.
struct ExecContext {
    std::vector<std::string> files;
    std::string icon, name, entryPath;
};
std::optional<std::vector<std::vector<std::string>>> expandExec(const std::string& exec, const ExecContext& context);

// Starts what launchArguments gives, detached, in the entry's Path folder
// when it names one. The errno of the first start that failed (ENOENT when
// the program is not found or the entry gives nothing to run), else 0.
int launch(const std::filesystem::path& desktopEntryPath, const std::vector<std::string>& files);

// Starts a terminal in `folder`: $TERMINAL when it names a program that can
// be found, else x-terminal-emulator. ENOENT when neither is installed.
SpawnResult openInTerminal(const std::filesystem::path& folder);

}  // namespace platform
