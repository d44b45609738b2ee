// SPDX-License-Identifier: GPL-3.0-or-later
// The Full Disk Access guide as every place that offers it opens it (the
// window's banner, a pane that cannot read its folder, the first-run
// onboarding): the guide configured for Brindlex, shown for fullDiskAccess
// with the presenter's reason, and on the grant the window's Full Disk
// Access state refreshed before the presenter's own continuation. A skip
// runs nothing. Here Full Disk Access is always granted, so every call
// refreshes and continues at once, with no panel and no usage event.
#pragma once

#include <functional>

#include <QPointer>

namespace brindlex {

class BrowserState;

// Installs Brindlex's guide settings: names, the window's Full Disk Access
// test, and the usage event for each outcome. Any number of times.
void configurePermissionGuide();

enum class FullDiskAccessPresenter { banner, unreadableFolder, onboarding };
void showFullDiskAccessGuide(FullDiskAccessPresenter presenter, QPointer<BrowserState> window,
                             std::function<void()> then);

}  // namespace brindlex
