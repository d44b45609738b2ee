// SPDX-License-Identifier: GPL-3.0-or-later
// A table's folder sizes through the window model's folder-size driver:
// measured while all sizes are shown, failures shown as "--", gone when the
// sizes are turned off; and a table given no port measuring a real folder.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "browser/foldersizeservice.h"
#include "browserstate/viewprefsmodel.h"
#include "common/display.h"
#include "support.h"
#include "views/tablefoldersizes.h"

using namespace brindlex;
using namespace vxtest;

namespace {

// Each test puts items into a pane, lets a FileTableCoordinator list them, turns the all-sizes
// setting on and waits until the size column shows what a folder walk found. The first test counts
// the walks of a stub, and the second walks a temporary folder on disk. Cells are looked up by
// name, so row order does not matter, and a missing name gives "<no row>". The table sits in an
// inner block so that it is destroyed before the window it points to.
QString sizeCell(FileTableCoordinator& c, const QString& name) {
    for (int r = 0; r < c.model().rowCount(); ++r)
        if (c.items()[r].name == name) return c.model().index(r, int(FileColumn::size)).data().toString();
    return QStringLiteral("<no row>");
}

// "Show all sizes" is a user default: turned off again however a test ends,
// so that the tests after it start from the default.
struct AllSizesShown {
    explicit AllSizesShown(BrowserState& w) : window(w) { window.viewPrefs().setShowAllSizes(true); }
    ~AllSizesShown() { window.viewPrefs().setShowAllSizes(false); }
    BrowserState& window;
};

}  // namespace

TEST(TableFolderSizes, DriverFillsTheSizeColumn) {
    FolderSizeCache cache;
    // Atomic, so the walk may run on another thread while the test reads the count.
    std::atomic<int> walks{0};
    FolderSizeService service(cache, [&walks](const QByteArray& folder, const std::function<bool()>&) -> std::optional<FolderMeasure> {
        ++walks;
        if (folder.endsWith("/坏的")) return std::nullopt;
        return FolderMeasure{12'345, 16'384, 3};
    });
    auto driver = std::make_unique<FolderSizeDriver>(&service);
    driver->isLocal = [](const QByteArray&) { return std::optional<bool>(true); };
    driver->flushDelayMs = 0;
    auto sizes = std::make_shared<DriverFolderSizes>(std::move(driver));

    PaneState* pane = nullptr;
    auto window = makeWindow("/home/u", "/data/a", &pane);
    RecordingActions actions;
    {
        FileTableCoordinator table(pane, window.get(), &actions, sizes);
        FakeSurface surface(&table);
        table.setSurface(&surface);
        pane->setItems({folder("/data/a", "项目资料"), folder("/data/a", "坏的"), file("/data/a", "x.txt", 10)});
        table.refresh();
        // A folder not measured reads "--" just as a failed one does, so the walk count below is
        // what shows that nothing was started.
        EXPECT_EQ(sizeCell(table, "项目资料"), QStringLiteral("--"));  // sizes off
        settle(30);
        EXPECT_EQ(walks.load(), 0);

        // Built in place: a temporary copied into the optional would turn the setting off again in
        // its destructor.
        std::optional<AllSizesShown> shown(std::in_place, *window);
        ASSERT_TRUE(waitUntil([&] { return sizeCell(table, "项目资料") == formatSize(12'345); }))
            << sizeCell(table, "项目资料").toStdString();
        ASSERT_TRUE(waitUntil([&] { return sizeCell(table, "坏的") == QStringLiteral("--"); }));
        EXPECT_EQ(sizeCell(table, "x.txt"), formatSize(10));
        // One walk for each of the two folders, the failed one included; the plain file needs
        // none.
        EXPECT_EQ(walks.load(), 2);

        // Re-listing the same folder asks nothing again.
        table.refresh();
        settle(30);
        EXPECT_EQ(walks.load(), 2);

        shown.reset();
        // The measured value leaves the item itself, not just the cell's text.
        ASSERT_TRUE(waitUntil([&] { return !pane->items()[0].folderSize(); }));
        EXPECT_EQ(sizeCell(table, "项目资料"), QStringLiteral("--"));
    }
    // Reset by hand because actions is declared later and would otherwise be destroyed before the
    // window.
    window.reset();
}

TEST(TableFolderSizes, TableWithoutPortMeasuresRealFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directories(root / "sub" / "deeper");
    // The unnamed stream closes at the end of the statement, so the bytes are written before
    // anything measures them.
    std::ofstream(root / "sub" / "a.bin", std::ios::binary) << std::string(3000, 'a');
    std::ofstream(root / "sub" / "deeper" / "b.bin", std::ios::binary) << std::string(1000, 'b');
    const QByteArray folderPath = QFile::encodeName(dir.path());

    PaneState* pane = nullptr;
    auto window = makeWindow("/home/u", folderPath, &pane);
    AllSizesShown shown(*window);
    RecordingActions actions;
    {
        FileTableCoordinator table(pane, window.get(), &actions);
        FakeSurface surface(&table);
        table.setSurface(&surface);
        pane->setItems({folder(folderPath, "sub")});
        table.refresh();
        // 3000 bytes in sub plus 1000 in sub/deeper: the walk descends and adds up file lengths.
        ASSERT_TRUE(waitUntil([&] { return sizeCell(table, "sub") == formatSize(4000); }, 5000))
            << sizeCell(table, "sub").toStdString();
    }
}
