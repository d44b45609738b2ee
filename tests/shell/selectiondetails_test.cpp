// SPDX-License-Identifier: GPL-3.0-or-later
// The right-hand column's details follow the active pane's selection.
#include <gtest/gtest.h>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/paneslot.h"
#include "common/display.h"
#include "windowparts/selectiondetails.h"

using namespace brindlex;

namespace {

// Checks the lines SelectionDetails gives for no selection, one selected item and two, and for an
// application with a display name. Each test puts a pane into a slot, hands the slot to a
// BrowserState and fills the active pane with items built in memory. The details object is made
// once and asked again after a selection change, so lines() has to reflect the pane's present
// selection.
FileItem item(const QByteArray& folder, const QString& name, qint64 size, bool isDir = false) {
    FileItem i;
    i.url = folder + "/" + name.toUtf8();
    i.name = name;
    i.size = size;
    i.isDir = isDir;
    i.kind = isDir ? QStringLiteral("folder") : QStringLiteral("text");
    return i;
}

}  // namespace

TEST(SelectionDetails, NoneOneAndSeveral) {
    BrowserState state;
    PaneSlot slot;
    slot.tabs.append(state.makePane("/srv/docs"));
    state.setPaneSlots({slot});
    PaneState* pane = state.activePane();
    pane->setItems({item("/srv/docs", "a.txt", 1000), item("/srv/docs", "b.txt", 24), item("/srv/docs", "sub", 0, true)});
    SelectionDetails details(state);

    QStringList lines = details.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "docs");
    // The pane holds three items, two files and a folder, and with nothing selected that count has
    // to show.
    EXPECT_TRUE(lines.join('|').contains("3")) << lines.join('|').toStdString();

    pane->setSelection({"/srv/docs/a.txt"});
    lines = details.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "a.txt");
    EXPECT_TRUE(lines.join('|').contains("text"));
    EXPECT_TRUE(lines.join('|').contains("/srv/docs")) << "the folder it is in";

    pane->setSelection({"/srv/docs/a.txt", "/srv/docs/b.txt"});
    lines = details.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("2"));
    // The sizes are summed: 1000 + 24 = 1024, so neither file's own size would pass.
    EXPECT_TRUE(lines[1].endsWith(formatSize(1024))) << lines[1].toStdString();
}

// An application is titled by its Name, as the table shows it.
TEST(SelectionDetails, AnApplicationByItsName) {
    BrowserState state;
    PaneSlot slot;
    slot.tabs.append(state.makePane("/usr/share/applications"));
    state.setPaneSlots({slot});
    FileItem app = item("/usr/share/applications", "org.example.Viewer.desktop", 300);
    app.setDisplayName(QStringLiteral("Viewer"));
    state.activePane()->setItems({app});
    SelectionDetails details(state);
    // Selected by url, which item() built from the .desktop file name; the title expected below is
    // the display name instead.
    state.activePane()->setSelection({app.url});
    const QStringList lines = details.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "Viewer");
}
