// SPDX-License-Identifier: GPL-3.0-or-later
// Default file viewer, launch at login and the move to Applications.
#include "settings/integration.h"

#include "platform/autostart.h"
#include "platform/defaults.h"
#include "platform/fileviewer.h"

namespace brindlex {

namespace {
// Takes over and gives back the role of default file viewer, and switches launch at login.
// setDefaultFileViewer() does the work: taking over stores the handler it replaced, and giving
// back hands that ID to the platform and forgets it. claimDefaultFileViewerIfChosen() carries out
// a stored choice once, with kClaimedKey as the mark that it is done. The hook hears of a change
// only after it has succeeded and the defaults are written.
constexpr const char* kPreviousKey = "fileViewerPreviousDesktopID";
constexpr const char* kChoiceKey = "beDefaultFileViewer";
// Set once the user's choice has been carried out: a handler the user picks
// afterwards is theirs.
constexpr const char* kClaimedKey = "fileViewerClaimedForChoice";

std::function<void(bool)>& changedHook() {
    // Built on first use, so a caller that runs during static initialisation finds it ready.
    static std::function<void(bool)> hook;
    return hook;
}

void tellChanged(bool on) {
    if (changedHook()) changedHook()(on);
}
}  // namespace

void setFileViewerChangedHook(std::function<void(bool on)> hook) { changedHook() = std::move(hook); }

// Gives an ID only when it names another program that is still installed.
std::optional<std::string> previousFileViewer() {
    auto id = platform::Defaults::standard().text(kPreviousKey);
    if (!id || id->empty() || *id == platform::FileViewer::kDesktopID) return std::nullopt;
    if (!platform::FileViewer::isInstalledID(*id)) return std::nullopt;
    return id;
}

bool isInApplicationsFolder() { return platform::FileViewer::isInstalled(); }

bool isDefaultFileViewer() { return platform::FileViewer::isDefault(); }

bool setDefaultFileViewer(bool on) {
    auto& d = platform::Defaults::standard();
    if (on) {
        std::optional<std::string> previous;
        if (platform::FileViewer::claim(&previous) != 0) return false;
        // When the platform reports no earlier handler, an ID stored before stays.
        if (previous) d.setText(kPreviousKey, *previous);
        d.setBool(kClaimedKey, true);
        tellChanged(true);
        return true;
    }
    const auto previous = d.text(kPreviousKey);
    if (platform::FileViewer::giveBack(previous) != 0) return false;
    // Forgotten only after success, so a failed attempt can be repeated with the same ID.
    d.remove(kPreviousKey);
    tellChanged(false);
    return true;
}

void claimDefaultFileViewerIfChosen() {
    auto& d = platform::Defaults::standard();
    if (!d.boolean(kChoiceKey).value_or(false)) {
        d.remove(kClaimedKey);  // a later choice is a new request
        return;
    }
    // Outside the installed place the mark stays unset, so the choice waits for a later call.
    if (d.boolean(kClaimedKey).value_or(false) || !isInApplicationsFolder()) return;
    // Being the default already needs only the mark. A failed claim leaves it unset, and the next
    // call tries again.
    if (isDefaultFileViewer() || setDefaultFileViewer(true)) d.setBool(kClaimedKey, true);
}

bool setLaunchAtLogin(bool on) { return platform::Autostart::setEnabled(on) == 0; }

bool launchesAtLogin() { return platform::Autostart::enabled(); }

bool moveToApplicationsAndRelaunch() { return false; }

}  // namespace brindlex
