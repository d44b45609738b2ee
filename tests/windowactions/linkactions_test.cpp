// SPDX-License-Identifier: GPL-3.0-or-later
// The window's link commands: links beside the items outside a Trash with
// their summary, selection and undo entry, a taken name, when links can be
// made, aliases refused, and revealing a link's original.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTest>

#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/links.h"
#include "support.h"
#include "windowactions/itemactions.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

class LinkActions : public WindowTest {
protected:
    std::string trash = ".Trash-" + std::to_string(::getuid());
};

TEST_F(LinkActions, LinksBesideTheItemsOutsideATrash) {
    put("f/x", "x");
    put("f/x 符号链接", "taken");
    put(trash + "/files/old", "o");
    PaneState* pane = show("f");
    ItemActions::createLinks(*window, {at("f/x"), at(trash + "/files/old")}, true);
    ASSERT_TRUE(waitForIdle());
    const QByteArray link = at("f/x 符号链接 2");
    EXPECT_EQ(fs::read_symlink(link.toStdString()), dir / "f/x");
    EXPECT_EQ(read("f/x 符号链接"), "taken");
    EXPECT_FALSE(fs::exists(dir / trash / "files/old 符号链接"));
    EXPECT_EQ(window->status(), QStringLiteral("已创建 1 个符号链接"));
    EXPECT_EQ(pane->selection(), QSet<QByteArray>{link});
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("创建符号链接"));
    EXPECT_EQ(top->kind, UndoKind::create);

    // Only Trash items: nothing at all. Aliases: said to be unavailable.
    window->setStatus({});
    ItemActions::createLinks(*window, {at(trash + "/files/old")}, true);
    EXPECT_TRUE(window->status().isEmpty());
    ItemActions::createLinks(*window, {at("f/x")}, false);
    EXPECT_EQ(window->status(), aliasUnavailableReason());
    EXPECT_TRUE(FileTaskCenter::shared().tasks().isEmpty());
}

TEST_F(LinkActions, CanMakeLinks) {
    put("f/a", "");
    put(trash + "/files/t", "");
    struct Case {
        std::string folder;
        std::vector<std::string> selected;
        bool can;
    } cases[] = {
        {"f", {}, false},
        {"f", {"f/a"}, true},
        {trash + "/files", {trash + "/files/t"}, false},
        {trash, {trash + "/files"}, false},  // the active folder is a Trash
        {"", {trash}, true},                 // the Trash folder itself, seen from outside
    };
    for (const Case& c : cases) {
        PaneState* pane = show(c.folder);
        select(pane, c.selected);
        EXPECT_EQ(ItemActions::canMakeLinks(*window), c.can) << c.folder << " " << c.selected.size();
    }
}

TEST_F(LinkActions, RevealOriginal) {
    put("f/sub/x", "x");
    fs::create_symlink("sub/x", dir / "f/rel");
    fs::create_symlink(dir / "nowhere", dir / "f/broken");
    PaneState* pane = show("f");
    ItemActions::revealOriginal(*window, at("f/broken"));
    EXPECT_EQ(window->status(), QStringLiteral("找不到「broken」的原身（已被移动或删除）"));
    EXPECT_EQ(pane->current(), at("f"));
    ItemActions::revealOriginal(*window, at("f/rel"));
    EXPECT_TRUE(waitUntil([&] { return pane->current() == at("f/sub") && pane->selection().contains(at("f/sub/x")); }));
}

}  // namespace
