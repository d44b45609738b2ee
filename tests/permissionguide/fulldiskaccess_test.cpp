// SPDX-License-Identifier: GPL-3.0-or-later
// The Full Disk Access hook-up: each of the three presenters' calls
// refreshes the window's state and then runs its continuation, at once,
// with no panel and no usage event (Full Disk Access is granted here); a
// window gone meanwhile still gets its continuation.
#include <gtest/gtest.h>

#include "browserstate/browserstate.h"
#include "browserstate/services.h"
#include "common/telemetry.h"
#include "permissionguide/fulldiskaccessguide.h"
#include "permissionguide/guidecontroller.h"
#include "platform/defaults.h"

using namespace brindlex;

TEST(FullDiskAccessGuide, EveryPresenterRefreshesThenContinuesAtOnce) {
    std::vector<std::string> sent;
    Telemetry::setSink([&](const std::string& path, const std::string&) { sent.push_back(path); });
    platform::Defaults::standard().setBool("telemetryEnabled", true);
    int panels = 0;
    PermissionGuideController::shared().panelFactory = [&](PermissionKind, const QString&) {
        ++panels;
        return std::unique_ptr<GuidePanel>();
    };

    int checks = 0;
    auto services = std::make_shared<WindowServices>(*WindowServices::standard());
    services->hasFullDiskAccess = [&] {
        ++checks;
        return true;
    };
    BrowserState window(ListingServices::standard(), services);
    std::vector<std::string> order;
    for (auto [presenter, name] : {std::pair{FullDiskAccessPresenter::banner, "banner"},
                                   {FullDiskAccessPresenter::unreadableFolder, "unreadable"},
                                   {FullDiskAccessPresenter::onboarding, "onboarding"}}) {
        const int before = checks;
        showFullDiskAccessGuide(presenter, &window, [&, before, name] {
            EXPECT_EQ(checks, before + 1) << name << ": refreshed before the continuation";
            order.push_back(name);
        });
    }
    EXPECT_EQ(order, (std::vector<std::string>{"banner", "unreadable", "onboarding"}));
    EXPECT_EQ(panels, 0);
    EXPECT_FALSE(PermissionGuideController::shared().isOpen(PermissionKind::fullDiskAccess));

    bool continued = false;
    showFullDiskAccessGuide(FullDiskAccessPresenter::banner, nullptr, [&] { continued = true; });
    EXPECT_TRUE(continued);
    for (const auto& path : sent) EXPECT_EQ(path.find("permission"), std::string::npos) << path;

    PermissionGuideController::shared().panelFactory = {};
    Telemetry::setSink({});
    platform::Defaults::standard().remove("telemetryEnabled");
}
