// SPDX-License-Identifier: GPL-3.0-or-later
// The default file viewer: the desktop entry that handles "inode/directory"
// in mimeapps.list.
//
// claim() writes "inode/directory=brindlex.desktop;" into the
// [Default Applications] group of $XDG_CONFIG_HOME/mimeapps.list, keeping
// every other line byte for byte (comments, other groups, even lines no
// key-file reader accepts), remembers the previous handler in the returned text, and
// writes the D-Bus activation file of org.freedesktop.FileManager1, so that
// requests start the program (and asks the session bus to reload its
// configuration, so that the file counts at once). giveBack() restores the given previous
// handler, or removes our line when there was none, and removes the
// activation file (reloading the bus's configuration too). The role is claimed only while brindlex.desktop is
// installed. Errors come back as errno values; nothing is cached, every call
// reads the files anew.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct FileViewer {
    static constexpr const char* kDesktopID = "brindlex.desktop";
    static constexpr const char* kFolderType = "inode/directory";

    // brindlex.desktop lies in applications/ under $XDG_DATA_HOME or one of
    // $XDG_DATA_DIRS.
    static bool isInstalled();
    // A desktop entry of that ID is installed (GIO finds it).
    static bool isInstalledID(const std::string& id);
    // The desktop entry that handles folders: the first [Default
    // Applications] entry for inode/directory among the mimeapps.list files
    // ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then applications/ under the data
    // folders), or absent.
    static std::optional<std::string> currentDefault();
    static bool isDefault();
    // Makes us the handler. The previous handler (when it was another one)
    // goes to *previous. 0, ENOENT when brindlex.desktop is not installed,
    // or the errno value of the failed write.
    static int claim(std::optional<std::string>* previous = nullptr);
    // Hands the role to `previous`, or drops our entry when absent.
    static int giveBack(const std::optional<std::string>& previous);
    // The first handler of folders in a mimeapps.list text, and the text with
    // it set to `id` (absent: removed), every other line kept.
    static std::optional<std::string> defaultInText(const std::string& text);
    static std::string withDefaultInText(const std::string& text, const std::optional<std::string>& id);
    // The activation file written by claim().
    static std::filesystem::path activationFile();
};

}  // namespace platform
