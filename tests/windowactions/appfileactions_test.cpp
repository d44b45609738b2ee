// SPDX-License-Identifier: GPL-3.0-or-later
// The window's FileActions: what it hands on, what it refuses with a
// reason, the drop mode by volume and the freedesktop trash test.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/trash.h"
#include "support.h"
#include "windowactions/appfileactions.h"

using namespace brindlex;
using namespace fwtest;

namespace {

QList<QByteArray> parts(const QByteArray& path) {
    QList<QByteArray> out;
    for (const QByteArray& p : path.split('/'))
        if (!p.isEmpty()) out << p;
    return out;
}

}  // namespace

TEST(AppFileActionsTrash, IndexOfTheTrashFolder) {
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
    const QByteArray home = QByteArray::fromStdString(platform::homeTrash().root.string());
    const int homeDepth = static_cast<int>(parts(home).size());
    struct Case {
        QByteArray path;
        std::optional<int> index;
    } cases[] = {
        {home, homeDepth - 1},
        {home + "/files/a.txt", homeDepth - 1},
        {"/media/usb/.Trash-" + uid + "/files/x", 2},
        {"/media/usb/.Trash/" + uid + "/files/x", 3},
        {"/media/usb/.Trash/99999999/files/x", std::nullopt},  // another user's
        {"/media/usb/.Trash-99999999/files/x", std::nullopt},
        {"/home/someone/Trash/x", std::nullopt},  // a folder merely named so
        {"/", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(freedesktopTrashIndex(parts(c.path)), c.index) << c.path.constData();
}

TEST_F(WindowTest, AppActionsHandOnOrRefuseWithAReason) {
    AppFileActions actions(*window, std::shared_ptr<Pasteboard>(&pasteboard, [](Pasteboard*) {}));
    show(".");
    EXPECT_FALSE(actions.canPaste()) << "an empty clipboard and no content paste";
    pasteboard.files = {at("x")};
    EXPECT_TRUE(actions.canPaste());

    ASSERT_FALSE(actions.available(FileCommand::makeAliases));
    EXPECT_FALSE(actions.unavailableReason(FileCommand::makeAliases).isEmpty());
    EXPECT_TRUE(actions.unavailableReason(FileCommand::copy).isEmpty());
    actions.createLinks(*window, {at("x")}, false);
    EXPECT_EQ(window->status(), actions.unavailableReason(FileCommand::makeAliases)) << "refused aloud, not silently";

    // A drop between two folders of one volume moves; a path that cannot
    // be read copies.
    put("a/f", "1");
    put("b/keep", "2");
    EXPECT_EQ(actions.resolveDropMode(at("a/f"), at("b"), DropMode::automatic), DropMode::move);
    EXPECT_EQ(actions.resolveDropMode(at("gone"), at("b"), DropMode::automatic), DropMode::copy);
    EXPECT_EQ(actions.resolveDropMode(at("a/f"), at("b"), DropMode::copy), DropMode::copy);
}
