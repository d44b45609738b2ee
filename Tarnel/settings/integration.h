// SPDX-License-Identifier: GPL-3.0-or-later
// The small system integrations the settings' "系统集成" page and the
// delegate use: being the default file viewer (the folder handler in
// mimeapps.list), launching at login (XDG autostart), and moving to an
// Applications folder, which Linux has no counterpart for. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brindlex {

// "Installed" stands for "in an Applications folder": brindlex.desktop is in
// applications/ of a data folder, so the desktop can hand it folders.
bool isInApplicationsFolder();
bool isDefaultFileViewer();
// Claims the folder handler (remembering the previous one in
// "fileViewerPreviousDesktopID") or hands it back to that one. False when
// the files could not be written or the entry is not installed.
bool setDefaultFileViewer(bool on);
// The handler that held folders before we claimed them, when it is still
// installed.
std::optional<std::string> previousFileViewer();
// Told after each change of the role made here (the shell then asks for the
// FileManager1 name, which it takes only while it is free).
void setFileViewerChangedHook(std::function<void(bool on)> hook);
// At launch and on activation: carries out the user's choice
// ("beDefaultFileViewer") once: claims the role when the entry is installed
// and the role is not ours, and never again while the choice stands, so a
// handler the user picks later stays. Turning the choice off and on again
// asks anew.
void claimDefaultFileViewerIfChosen();
// The login item; false when the entry could not be written or removed.
bool setLaunchAtLogin(bool on);
bool launchesAtLogin();
// Unavailable on Linux: the program is installed by the package manager.
// Always false, nothing is copied and nothing is relaunched.
bool moveToApplicationsAndRelaunch();

}  // namespace brindlex
