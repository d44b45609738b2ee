// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the desktop session: the session manager's question saves the
// window session to disk as quitting does, and the program goes on.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser/store.h"
#include "browserstate/browserstate.h"
#include "common/apphooks.h"
#include "shell/appdelegate.h"

using namespace brindlex;

namespace {
nlohmann::json readSession() {
    std::ifstream in(Store::shared().dir() / "session.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}
}  // namespace

TEST(SessionEnd, CommitDataSavesTheSessionAndGoesOn) {
    AppDelegate delegate;
    BrowserState window;
    AppHooks::shared().active = &window;
    std::filesystem::remove(Store::shared().dir() / "session.json");

    window.setLayoutValue(PaneLayout::dual);
    delegate.commitSessionData();
    nlohmann::json first = readSession();
    ASSERT_TRUE(first.is_object()) << first.dump();
    EXPECT_EQ(first.value("layout", std::string()), rawValue(PaneLayout::dual).toStdString());

    // Still running: a second request saves the newer state.
    window.setLayoutValue(PaneLayout::single);
    delegate.commitSessionData();
    EXPECT_EQ(readSession().value("layout", std::string()), rawValue(PaneLayout::single).toStdString());
    AppHooks::shared().active = nullptr;
}
