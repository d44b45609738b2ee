// SPDX-License-Identifier: GPL-3.0-or-later
// What a window shows after an undo: the texts of a full, a partial and a
// refused undo.
#include <gtest/gtest.h>

#include "fileops/undojournal.h"
#include "fileops/undorun.h"
#include "support.h"

using namespace bxtest;

namespace {

TEST(UndoOutcome, Texts) {
    Rig rig;
    rig.makeWindow();
    UndoableRecord r;
    r.name = QStringLiteral("粘贴");
    rig.window->undoFinished(UndoOutcome::full(2), r);
    EXPECT_EQ(rig.window->status(), QStringLiteral("已撤销：粘贴"));
    rig.window->undoFinished(UndoOutcome::partial(2, 1, std::nullopt), r);
    EXPECT_EQ(rig.window->status(), QStringLiteral("已撤销 2 项，1 项跳过（文件已被移动或原位置被占用）"));
    rig.window->undoFinished(UndoOutcome::none(QStringLiteral("没有可撤销的操作")), std::nullopt);
    EXPECT_EQ(rig.window->status(), QStringLiteral("没有可撤销的操作"));
}

}  // namespace
