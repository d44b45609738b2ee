// SPDX-License-Identifier: GPL-3.0-or-later
// The icon grid without widgets: its geometry, its command keys, and what
// clicks, bands and keys do to the pane's selection.
#include <gtest/gtest.h>

#include <QSettings>

#include "browser/pathkey.h"
#include "platform/defaults.h"
#include "support.h"
#include "views/icongridcontroller.h"
#include "views/icongridlayout.h"
#include "views/previewhook.h"

using namespace brindlex;
using namespace vxtest;

namespace {

// The first tests check pure functions: IconGridLayout turns an icon size and a width into cells,
// hits and neighbours, and iconKeyCommand turns a key into a command. The Grid tests then drive an
// IconGridController with clicks, bands and keys, and read the result back from the pane's
// selection as indices. Two positions carry over between those calls: the anchor, from which Shift
// ranges are drawn, and the lead, from which arrow keys step. Both are compared as path keys, so
// they follow an item when the list is reordered.
TEST(IconGridLayout, Geometry) {
    const IconGridLayout g{84, 600};
    EXPECT_EQ(g.columns(), 4);
    // A cell is 120 by 156, with gaps of 8 across and 12 down inside an inset of 16. Item 5 is in
    // column 1 of row 1: x = 16 + 128 = 144, y = 16 + 168 = 184. Four columns take 4 * 120 + 3 * 8
    // + 32 = 536 of the 600; a fifth would need 664.
    EXPECT_EQ(g.frame(5), QRectF(144, 184, 120, 156));
    struct Case {
        const char* what;
        IconGridLayout layout;
        long long count;
        double height;
    };
    // The height is rows * 156, plus 12 between rows, plus 32 for both insets. Ten items make
    // three rows: 468 + 24 + 32 = 524. An empty list keeps the insets alone.
    const Case heights[] = {
        {"ten items in four columns", {84, 600}, 10, 524},
        {"an empty list", {84, 600}, 0, 32},
        {"one row", {84, 600}, 4, 188},
        {"too narrow still one column", {84, 100}, 2, 2 * 156 + 32 + 12},
        {"zero width", {84, 0}, 1, 188},
    };
    for (const Case& c : heights) EXPECT_DOUBLE_EQ(c.layout.contentHeight(c.count), c.height) << c.what;
    EXPECT_EQ((IconGridLayout{84, 100}).columns(), 1);
    // The column count is capped, so a huge width cannot give a number that overflows later index
    // arithmetic.
    EXPECT_EQ((IconGridLayout{48, 1e12}).columns(), 1000000);
}

TEST(IconGridLayout, HitsAndBands) {
    const IconGridLayout g{84, 600};
    struct Hit {
        const char* what;
        IconGridLayout layout;
        QPointF point;
        long long count;
        std::optional<long long> index;
    };
    // Cell 0 covers x 16 to 136 and y 16 to 172; column 1 starts at 144 and row 2 at 352. The
    // point (404, 357) falls in row 2, column 3, which would be index 11, so with ten items it
    // hits nothing, while (148, 357) hits index 9. Gaps and insets never count as the nearest
    // cell.
    const Hit hits[] = {
        {"first cell", g, {20, 20}, 10, 0},
        {"gap after the first cell", g, {140, 20}, 10, std::nullopt},
        {"left inset", g, {10, 40}, 10, std::nullopt},
        {"top inset", g, {40, 10}, 10, std::nullopt},
        {"gap below a cell", g, {40, 16 + 156 + 5}, 10, std::nullopt},
        {"right of the last column, full row", g, {16 + 4 * 128 + 2, 40}, 10, std::nullopt},
        {"after the last item", g, {20 + 3 * 128, 16 + 2 * 168 + 5}, 10, std::nullopt},
        {"last item", g, {20 + 128, 16 + 2 * 168 + 5}, 10, 9},
        {"no items", g, {20, 20}, 0, std::nullopt},
        {"narrow grid, column 0", {84, 100}, {30, 200}, 3, 1},
        {"narrow grid, beyond column 0", {84, 100}, {16 + 128 + 5, 30}, 3, std::nullopt},
    };
    for (const Hit& h : hits) EXPECT_EQ(h.layout.index(h.point, h.count), h.index) << h.what;

    struct Band {
        const char* what;
        QRectF rect;
        long long count;
        std::vector<long long> indices;
    };
    // A band takes each cell it overlaps, even in part: x 100 to 200 meets cells 0 and 1. A band
    // from x 137 to 143 fits inside the gap and takes none. Row 2 ends at 508, so a band from 512
    // down is empty, and a very tall one still stops at the item count.
    const Band bands[] = {
        {"two cells of the first row", {100, 100, 100, 10}, 10, {0, 1}},
        {"the gap between two columns", {137, 20, 6, 100}, 10, {}},
        {"far below the last row", {0, 0, 2000, 1e7}, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"below the items only", {0, 16 + 2 * 168 + 160, 600, 1000}, 10, {}},
        {"no items", {0, 0, 600, 600}, 0, {}},
        {"the last row's second column", {150, 400, 10, 10}, 10, {9}},
    };
    for (const Band& b : bands) EXPECT_EQ(g.indices(b.rect, b.count), b.indices) << b.what;
}

TEST(IconGridLayout, Neighbours) {
    const IconGridLayout g{84, 600};  // 4 columns
    using D = IconGridDirection;
    struct Case {
        long long from;
        D direction;
        long long count;
        long long to;
    };
    // Up from the first row stays put, while down past the end goes to the last item even in
    // another column: 6 + 4 = 10 becomes 9. Left and right run on across rows, as 4 to 3. A start
    // outside the list is first brought into range, so 42 steps left from 9 to 8 and -1 steps
    // right from 0 to 1. With no items the start comes back unchanged.
    const Case cases[] = {
        {5, D::down, 10, 9},  {6, D::down, 10, 9}, {9, D::down, 10, 9},  {2, D::up, 10, 2},
        {4, D::left, 10, 3},  {9, D::right, 10, 9}, {0, D::left, 10, 0}, {3, D::right, 10, 4},
        {-1, D::right, 10, 1}, {-1, D::down, 10, 4}, {42, D::left, 10, 8}, {7, D::up, 10, 3},
        {3, D::left, 0, 3},   {1, D::down, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.neighbor(c.from, c.direction, c.count), c.to) << c.from << " " << int(c.direction);
}

TEST(IconKeyCommand, ByCharactersAndKeys) {
    using K = IconKeyCommand;
    struct Case {
        QString text;
        bool returnOpens, searching;
        K command;
    };
    // Only a text of exactly one character can be a command, so a doubled return gives none. The
    // return setting changes "\r" alone, and Escape means something only while searching.
    const Case cases[] = {
        {"\r", false, false, K::rename}, {"\r", true, false, K::open},  {QString(QChar(0xF705)), true, false, K::rename},
        {" ", false, false, K::quickLook}, {QString(QChar(0x1B)), false, false, K::none},
        {QString(QChar(0x1B)), false, true, K::exitSearch}, {"\r\r", false, false, K::none}, {"a", false, false, K::none},
        {"", false, false, K::none},
    };
    for (const Case& c : cases) EXPECT_EQ(iconKeyCommand(c.text, c.returnOpens, c.searching), c.command) << c.text.toStdString();
    // The overload with a key code finds F2 even though its text is empty, and treats the keypad's
    // Enter like Return.
    EXPECT_EQ(iconKeyCommand(Qt::Key_F2, QString(), true, false), K::rename);
    EXPECT_EQ(iconKeyCommand(Qt::Key_Enter, "\r", true, false), K::open);
    EXPECT_EQ(iconKeyCommand(Qt::Key_Escape, QString(QChar(0x1B)), false, true), K::exitSearch);
    EXPECT_EQ(iconKeyCommand(Qt::Key_A, "a", false, false), K::none);
}

// A window with one pane of twelve files in a 4-column grid.
struct Grid : ::testing::Test {
    void SetUp() override {
        // The habit lives in the shared defaults, so it is removed before and after each test; a
        // value left behind would change what Return does in the next one.
        platform::Defaults::standard().remove("habitReturnKey");
        QStringList list;
        for (int i = 0; i < 12; ++i) list << QString("f%1").arg(i, 2, 10, QChar('0'));
        rig.show(files("/data/a", list));
        grid = std::make_unique<IconGridController>(rig.pane, rig.window.get(), &rig.actions);
        grid->setLayout({84, 600});
        QObject::connect(grid.get(), &IconGridController::scrollToIndex, [this](long long i) { scrolled << i; });
    }
    void TearDown() override { platform::Defaults::standard().remove("habitReturnKey"); }
    const FileItem& at(int i) { return rig.pane->displayedItems()[i]; }
    // Sorted here so that the expectations do not depend on the order in which the indices come
    // back.
    QList<int> selected() {
        QList<int> out;
        for (long long i : grid->selectedIndices(rig.pane->displayedItems())) out << int(i);
        std::sort(out.begin(), out.end());
        return out;
    }
    void click(int i, Qt::KeyboardModifiers m = {}) { grid->click(at(i), m); }
    bool key(int k, Qt::KeyboardModifiers m = {}, const QString& text = {}) { return grid->handleKey(k, m, text); }
    QByteArray keyOf(int i) { return pathKey(at(i).url); }

    // Declared before the controller, which holds pointers to the pane, window and actions, and so
    // destroyed after it.
    Rig rig;
    std::unique_ptr<IconGridController> grid;
    QList<long long> scrolled;
};

TEST_F(Grid, ClickScript) {
    click(2);
    EXPECT_EQ(selected(), (QList<int>{2}));
    EXPECT_EQ(grid->anchorKey(), keyOf(2));
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<int>{2, 3, 4, 5, 6}));
    // The range is drawn anew from the unmoved anchor, so 5 and 6 drop out.
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<int>{2, 3, 4}));
    EXPECT_EQ(grid->anchorKey(), keyOf(2));
    // A Ctrl click toggles one item and moves the anchor to it, which is why the next Shift click
    // selects 7 to 9 and drops 2 to 4.
    click(7, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QList<int>{2, 3, 4, 7}));
    EXPECT_EQ(grid->anchorKey(), keyOf(7));
    EXPECT_EQ(grid->leadKey(), keyOf(7));
    click(9, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<int>{7, 8, 9}));
}

TEST_F(Grid, OtherClicks) {
    click(3, Qt::ShiftModifier);  // nothing selected, no anchor
    EXPECT_EQ(selected(), (QList<int>{3}));
    click(1);
    click(5, Qt::ShiftModifier | Qt::ControlModifier);
    click(9, Qt::ControlModifier);
    click(10, Qt::ShiftModifier | Qt::ControlModifier);  // adds 9..10, removes nothing
    EXPECT_EQ(selected(), (QList<int>{1, 2, 3, 4, 5, 9, 10}));
    click(4);
    click(4, Qt::ControlModifier);  // the only selected item
    EXPECT_TRUE(selected().isEmpty());
    // The anchor stays on the item although the click has just deselected it.
    EXPECT_EQ(grid->anchorKey(), keyOf(4));
    // Alt and Meta play no part: a plain click.
    click(8, Qt::AltModifier | Qt::MetaModifier);
    EXPECT_EQ(selected(), (QList<int>{8}));
    grid->clickBackground();
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_FALSE(grid->anchorKey());
    EXPECT_FALSE(grid->leadKey());
    // A selection made elsewhere: the smallest selected index anchors.
    rig.pane->setSelection({at(6).url, at(9).url});
    // With no anchor left, 6 is taken as the start and the range 3 to 6 replaces the selection, so
    // 9 goes.
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<int>{3, 4, 5, 6}));
}

TEST_F(Grid, PrivatePrefixFindsTheSameItem) {
    rig.show(files("/private/var/x", {"a", "b", "c"}), "/private/var/x");
    // The item is listed under /private/var/x/b but selected by its short path; both must lead to
    // the same key.
    rig.pane->setSelection({"/var/x/b"});
    EXPECT_EQ(selected(), (QList<int>{1}));
    FileItem shortForm = at(2);
    shortForm.url = "/var/x/c";
    grid->click(shortForm, {});
    EXPECT_EQ(selected(), (QList<int>{2}));
}

TEST_F(Grid, ClickInAnInactivePaneActivatesItsSlot) {
    PaneSlot second;
    second.tabs.append(rig.window->makePane("/data/b"));
    rig.window->setPaneSlots({rig.window->paneSlots()[0], second});
    rig.window->setActiveIndex(1);
    click(0);
    EXPECT_EQ(rig.window->activeIndex(), 0);
}

TEST_F(Grid, Bands) {
    const double rowY = 16 + 168;  // second row's top
    // From a tile: no band.
    grid->rubberBandChanged({20, 20}, {300, 300}, {});
    EXPECT_FALSE(grid->rubber());
    EXPECT_TRUE(selected().isEmpty());
    // From the inset: a band over cells 0 and 1, drawn in any direction.
    grid->rubberBandChanged({10, 100}, {200, 10}, {});
    ASSERT_TRUE(grid->rubber());
    // Dragging up and right still gives a rectangle with positive width and height.
    EXPECT_EQ(*grid->rubber(), QRectF(10, 10, 190, 90));
    EXPECT_EQ(selected(), (QList<int>{0, 1}));
    // The same start point continues the band. It now reaches y 194, past the second row's top at
    // 184, and so takes 4 and 5 as well.
    grid->rubberBandChanged({10, 100}, {150, rowY + 10}, {});
    EXPECT_EQ(selected(), (QList<int>{0, 1, 4, 5}));
    EXPECT_EQ(grid->anchorKey(), keyOf(0));
    EXPECT_EQ(grid->leadKey(), keyOf(5));
    grid->rubberBandEnded();
    EXPECT_FALSE(grid->rubber());
    EXPECT_EQ(selected(), (QList<int>{0, 1, 4, 5}));
    // Right then continues from the band's last hit.
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(selected(), (QList<int>{6}));
    // Additive with Shift (or Ctrl): the earlier selection stays; shrinking
    // drops only what the band left.
    click(11);
    // Column 3 starts at x = 400, exactly where the band ends; touching an edge is not
    // overlapping, so item 3 stays out.
    grid->rubberBandChanged({10, 10}, {400, 30}, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QList<int>{0, 1, 2, 11}));
    // No modifier is passed here, yet 11 stays: whether a band adds is settled when it starts, and
    // later calls cannot change it.
    grid->rubberBandChanged({10, 10}, {30, 30}, {});
    EXPECT_EQ(selected(), (QList<int>{0, 11}));
    grid->rubberBandEnded();
    // A plain band over empty space clears everything.
    grid->rubberBandChanged({10, 1000}, {600, 1100}, {});
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_FALSE(grid->anchorKey());
    EXPECT_FALSE(grid->leadKey());
}

TEST_F(Grid, ArrowKeys) {
    EXPECT_TRUE(key(Qt::Key_Down, Qt::ShiftModifier));  // nothing selected: the first item
    EXPECT_EQ(selected(), (QList<int>{0}));
    EXPECT_EQ(scrolled, (QList<long long>{0}));
    click(5);
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(selected(), (QList<int>{6}));
    // From elsewhere, no lead: Left from the smallest, Right from the largest.
    rig.pane->setSelection({at(3).url, at(8).url, at(10).url});
    // Clearing the background drops the anchor and lead along with the selection, so the selection
    // has to be set again afterwards for the keys to start without a lead.
    grid->clickBackground();
    rig.pane->setSelection({at(3).url, at(8).url, at(10).url});
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(selected(), (QList<int>{2}));
    grid->clickBackground();
    rig.pane->setSelection({at(3).url, at(8).url, at(10).url});
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(selected(), (QList<int>{11}));
    // Shift+Down from 1 then Shift+Up.
    click(1);
    // The lead moves a row from 1 to 5 while the anchor stays at 1. Shift+Up brings it back to 1,
    // and the range shrinks to that one item.
    EXPECT_TRUE(key(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(selected(), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(grid->anchorKey(), keyOf(1));
    EXPECT_TRUE(key(Qt::Key_Up, Qt::ShiftModifier));
    EXPECT_EQ(selected(), (QList<int>{1}));
    // Held keys stop at the ends.
    for (int i = 0; i < 20; ++i) key(Qt::Key_Right);
    EXPECT_EQ(selected(), (QList<int>{11}));
    // The keypad flag does not count as a modifier.
    EXPECT_TRUE(key(Qt::Key_Left, Qt::KeypadModifier));
    EXPECT_EQ(selected(), (QList<int>{10}));
}

TEST_F(Grid, ArrowKeysFollowANewListing) {
    click(5);
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(selected(), (QList<int>{6}));
    // The same items in reverse: the lead is now at 5, and the keys start there.
    QList<FileItem> reversed = rig.pane->items();
    std::reverse(reversed.begin(), reversed.end());
    rig.pane->setItems(reversed);
    EXPECT_EQ(selected(), (QList<int>{5}));
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(selected(), (QList<int>{6}));
    EXPECT_EQ(at(6).name, QStringLiteral("f05"));
    EXPECT_TRUE(key(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(selected(), (QList<int>{6, 7, 8, 9, 10}));
    // An item gone from the listing: no lead, Right starts from the largest.
    QList<FileItem> fewer = rig.pane->items();
    // Index 10 is where Shift+Down has just left the lead, so removing it leaves the keys with no
    // lead to start from.
    fewer.removeAt(10);
    rig.pane->setItems(fewer);
    rig.pane->setSelection({at(2).url});
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(selected(), (QList<int>{3}));
}

TEST_F(Grid, KeysThatPassOn) {
    click(2);
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier),
                                    Qt::KeyboardModifiers(Qt::MetaModifier)})
        for (int k : {int(Qt::Key_Right), int(Qt::Key_Return), int(Qt::Key_C), int(Qt::Key_Plus)})
            EXPECT_FALSE(key(k, m)) << k;
    EXPECT_EQ(selected(), (QList<int>{2}));
    EXPECT_FALSE(key(Qt::Key_Escape, {}, QString(QChar(0x1B))));  // no search
    EXPECT_FALSE(key(Qt::Key_A, {}, "a"));
    EXPECT_FALSE(key(Qt::Key_PageDown));
    // While a rename is open every key goes to the field.
    rig.window->setEditingRename(at(2).url);
    EXPECT_FALSE(key(Qt::Key_Right));
    EXPECT_FALSE(key(Qt::Key_Return, {}, "\r"));
    rig.window->setEditingRename(std::nullopt);
}

TEST_F(Grid, CommandKeys) {
    platform::Defaults::standard().setText("habitReturnKey", "rename");
    click(2);
    EXPECT_TRUE(key(Qt::Key_Return, {}, "\r"));
    EXPECT_EQ(rig.window->editingRename(), at(2).url);
    EXPECT_EQ(rig.window->renameText(), at(2).name);
    // The rename is closed by hand each time, since an open one would make the grid pass the next
    // key on.
    rig.window->setEditingRename(std::nullopt);
    EXPECT_TRUE(key(Qt::Key_F2));
    EXPECT_EQ(rig.window->editingRename(), at(2).url);
    rig.window->setEditingRename(std::nullopt);
    // Two selected: consumed, nothing starts.
    click(3, Qt::ControlModifier);
    EXPECT_TRUE(key(Qt::Key_Return, {}, "\r"));
    EXPECT_FALSE(rig.window->editingRename());
    // Open by default (no habit stored).
    platform::Defaults::standard().remove("habitReturnKey");
    rig.actions.calls.clear();
    // Unlike rename, opening works with several items, here 2 and 3.
    EXPECT_TRUE(key(Qt::Key_Return, {}, "\r"));
    EXPECT_FALSE(rig.window->editingRename());
    EXPECT_FALSE(rig.actions.calls.isEmpty());
    // F2 renames whatever the habit says.
    click(4);
    EXPECT_TRUE(key(Qt::Key_F2));
    EXPECT_EQ(rig.window->editingRename(), at(4).url);
    rig.window->setEditingRename(std::nullopt);
    // Space with nothing selected is consumed and asks for nothing.
    grid->clickBackground();
    int toggles = 0;
    auto c = QObject::connect(&PreviewHook::shared(), &PreviewHook::toggleRequested, [&] { ++toggles; });
    EXPECT_TRUE(key(Qt::Key_Space, {}, " "));
    EXPECT_EQ(toggles, 0);
    click(1);
    EXPECT_TRUE(key(Qt::Key_Space, {}, " "));
    EXPECT_EQ(toggles, 1);
    // The hook is shared and the lambda refers to a local counter, so the connection must end
    // before the test returns; the preview is hidden again for the tests that follow.
    QObject::disconnect(c);
    PreviewHook::shared().setVisible(false);
}

TEST_F(Grid, RenameOnlyInTheActivePane) {
    PaneSlot second;
    second.tabs.append(rig.window->makePane("/data/b"));
    rig.window->setPaneSlots({rig.window->paneSlots()[0], second});
    // The click comes before the switch because clicking activates the pane's own slot and would
    // undo it.
    click(2);
    rig.window->setActiveIndex(1);
    // The key is still consumed, so it does not travel on, but no rename starts.
    EXPECT_TRUE(key(Qt::Key_F2));
    EXPECT_FALSE(rig.window->editingRename());
}

}  // namespace
