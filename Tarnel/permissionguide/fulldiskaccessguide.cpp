// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissionguide/fulldiskaccessguide.h"

#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "permissionguide/guidecontroller.h"
#include "permissionguide/guidestrings.h"

namespace brindlex {

// Fits the general permission guide to this program and opens it for Full Disk Access. The
// settings are shared and simply assigned, so installing them again changes nothing;
// showFullDiskAccessGuide does so before each show, because the controller reads onResult from
// them.
void configurePermissionGuide() {
    auto& s = PermissionGuideSettings::shared();
    s.productName = "Brindlex";
    s.bundleName = "Brindlex";
    s.logTag = "Brindlex";
    s.fullDiskAccessCheck = [] { return hasFullDiskAccess(); };
    s.onResult = [](PermissionKind kind, bool granted) {
        // The controller reports each kind through this one callback; results for the others send
        // no event.
        if (kind != PermissionKind::fullDiskAccess) return;
        Telemetry::send(Telemetry::Event::permissionResult("fda", granted ? "granted" : "denied"));
    };
}

void showFullDiskAccessGuide(FullDiskAccessPresenter presenter, QPointer<BrowserState> window,
                             std::function<void()> then) {
    configurePermissionGuide();
    PermissionGuideStrings::current() = PermissionGuideStrings::localized();
    const QString reason = presenter == FullDiskAccessPresenter::unreadableFolder ? Lq("查看这个文件夹")
                                                                                  : Lq("读取文件内容来起名");
    PermissionGuideController::shared().show(
        PermissionKind::fullDiskAccess, reason,
        [window, then] {
            // The window may have closed while the guide was open, which leaves the QPointer null;
            // the continuation then runs directly instead of being lost.
            if (window) window->refreshFullDiskAccess(then);
            else if (then) then();
        },
        [] {});
}

}  // namespace brindlex
