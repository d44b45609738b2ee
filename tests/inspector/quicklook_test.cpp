// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window: toggle and refresh, arrows reaching the recorded
// table, Space and Esc closing it.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "inspector/widgets/filepreview.h"
#include "inspector/widgets/quicklook.h"

using namespace brindlex;

namespace {

// A table that records the keys it is sent.
class KeyTable : public QWidget {
public:
    // Key codes in order of arrival, so one comparison checks both which keys came and their
    // order.
    QList<int> keys;

protected:
    // QWidget's own handler would ignore the event and let it travel on to a parent; leaving it
    // out ends the key's journey here.
    void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
};

}  // namespace

TEST(QLCoordinator, ToggleRefreshArrowsAndClose) {
    QLCoordinator window;
    QSignalSpy closed(&window, &QLCoordinator::closed);
    KeyTable table, other;
    window.toggle({}, &table);
    EXPECT_FALSE(window.isVisible()) << "nothing to show";
    window.toggle({"/d/a.txt", "/d/b.txt"}, &table);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.table(), &table);
    EXPECT_EQ(window.preview()->path(), "/d/a.txt");
    EXPECT_EQ(window.windowTitle(), "a.txt");

    // Two conditions guard a refresh: the table must be the one given to toggle, and the selection
    // must not be empty. Failing either leaves the preview on its last file.
    window.refresh(&other, {"/d/x.txt"});
    EXPECT_EQ(window.preview()->path(), "/d/a.txt") << "another table's selection is not followed";
    window.refresh(&table, {});
    EXPECT_EQ(window.preview()->path(), "/d/a.txt");
    window.refresh(&table, {"/d/b.txt"});
    EXPECT_EQ(window.preview()->path(), "/d/b.txt");

    // The keys go to the window, not the table, so finding them in the table shows the window
    // forwards them.
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right}) QTest::keyClick(&window, Qt::Key(key));
    EXPECT_EQ(table.keys, (QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right}));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closed.size(), 1);
    window.refresh(&table, {"/d/c.txt"});
    EXPECT_EQ(window.preview()->path(), "/d/b.txt") << "a hidden window follows nothing";

    window.toggle({"/d/a.txt"}, &table);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    window.toggle({"/d/a.txt"}, &table);
    // The path differs from the one shown, yet the window closes instead of switching files. With
    // Space and Escape this makes three closed signals.
    window.toggle({"/d/b.txt"}, &table);
    EXPECT_FALSE(window.isVisible()) << "a second toggle closes";
    EXPECT_EQ(closed.size(), 3);
}
