// SPDX-License-Identifier: GPL-3.0-or-later
// The index-off view: its folder list follows the model's roots, paths in
// the home folder are shortened with "~", and the settings button is there
// only when it can open a settings window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "index/contentindex.h"
#include "index/widgets/contentindexoffview.h"
#include "platform/defaults.h"
#include "testfiles.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

// Searches labels at any depth below w and needs the whole text to match. Hidden labels count too,
// so a true result does not prove that the text can be seen.
bool showsText(QWidget& w, const QString& text) {
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->text() == text) return true;
    return false;
}

}  // namespace

TEST(ContentIndexOffView, HomePathsAreShortened) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // The second case has a slash at the end of home and a path equal to it, which gives a bare
    // "~". In the third, "/home/user2/x" begins with the characters of "/home/u" but leaves it in
    // the middle of a folder name, so a plain prefix test would shorten it wrongly.
    for (const Case& c : {Case{"/home/u/Desktop", "/home/u", "~/Desktop"}, Case{"/home/u", "/home/u/", "~"},
                          Case{"/home/user2/x", "/home/u", "/home/user2/x"}, Case{"/srv/data", "/home/u", "/srv/data"}}) {
        EXPECT_EQ(ContentIndexOffView::abbreviatedPath(c.path, c.home), QString::fromUtf8(c.shown)) << c.path;
    }
}

TEST(ContentIndexOffView, TheFolderListFollowsTheRoots) {
    const fs::path dir = *testfiles::makeTempFolder("/tmp/offview-XXXXXX");
    platform::Defaults defaults(dir / "defaults.json");
    ContentIndex index(defaults, dir / "db.sqlite", QList<QByteArray>{});
    // The empty callback is what makes the view leave out its button, as checked below.
    ContentIndexOffView view(index, {});
    EXPECT_TRUE(showsText(view, QStringLiteral("（还没有选定文件夹，在设置里添加）")));
    EXPECT_TRUE(view.folderRowTexts().isEmpty());
    EXPECT_EQ(view.settingsButton(), nullptr);  // no settings window to open
    fs::create_directories(dir / "Folder 10");
    fs::create_directories(dir / "Folder 2");
    index.addRoot(QByteArray::fromStdString((dir / "Folder 10").native()));
    index.addRoot(QByteArray::fromStdString((dir / "Folder 2").native()));
    // "Folder 10" was added first and also comes first when compared character by character.
    // "Folder 2" leads only if the numbers in the names are compared as numbers.
    const QStringList rows = view.folderRowTexts();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("Folder 2")));
    EXPECT_FALSE(showsText(view, QStringLiteral("（还没有选定文件夹，在设置里添加）")));
    defaults.flush();
    // With an error code, remove_all reports a failed cleanup there instead of throwing out of the
    // test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(ContentIndexOffView, TheButtonOpensTheSettingsAndTheViewIsPictured) {
    const fs::path dir = *testfiles::makeTempFolder("/tmp/offview-XXXXXX");
    platform::Defaults defaults(dir / "defaults.json");
    // The view is given no home folder, so the root is built from the running user's own and
    // "~/Downloads" holds on every machine.
    const QByteArray home = QFile::encodeName(QDir::homePath());
    ContentIndex index(defaults, dir / "db.sqlite", QList<QByteArray>{home + "/Downloads", "/srv/shared/报告"});
    int opened = 0;
    ContentIndexOffView view(index, [&] { ++opened; });
    ASSERT_NE(view.settingsButton(), nullptr);
    EXPECT_EQ(view.settingsButton()->text(), QStringLiteral("打开设置并开启"));
    EXPECT_EQ(view.folderRowTexts(), (QStringList{QStringLiteral("~/Downloads"), QStringLiteral("/srv/shared/报告")}));
    view.resize(560, 420);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The click is delivered before mouseClick returns, so the count can be checked on the next
    // line without waiting.
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // Only the saving is checked. The picture is compared with nothing.
    EXPECT_TRUE(view.grab().save(QStringLiteral(BRINDLEX_TEST_OUTPUT_DIR "/contentindexoffview.png")));
    EXPECT_FALSE(index.enabled());  // the view changes nothing in the model
    defaults.flush();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// In a pane narrower than its texts the view wraps them inside itself
// rather than cut them at its edges.
TEST(ContentIndexOffView, ANarrowPaneWrapsItsTexts) {
    const fs::path dir = *testfiles::makeTempFolder("/tmp/offview-XXXXXX");
    platform::Defaults defaults(dir / "defaults.json");
    ContentIndex index(defaults, dir / "db.sqlite", QList<QByteArray>{});
    ContentIndexOffView view(index, [] {});
    // One view goes through all the widths, so each step also tests that a layout made for a wider
    // pane is redone.
    for (int width : {600, 240, 180}) {
        SCOPED_TRACE(width);
        view.resize(width, 600);
        view.show();
        // Layout changes arrive as posted events; without this the labels could still have the
        // geometry of the previous width.
        QApplication::processEvents();
        for (QLabel* l : view.findChildren<QLabel*>()) {
            if (l->text().isEmpty() || !l->isVisible()) continue;
            // Labels may sit inside other widgets, so their corner is mapped to the view first.
            // QRect::right() is the last column inside, which is why the limit for a width of 240
            // is 239.
            const QRect r(l->mapTo(&view, QPoint(0, 0)), l->size());
            EXPECT_GE(r.left(), 0) << l->text().toStdString();
            EXPECT_LE(r.right(), width - 1) << l->text().toStdString();
            // A wrapped label loses text at the bottom when it is lower than its width requires;
            // an unwrapped one loses it at the side when it is narrower than its hint.
            if (l->wordWrap()) {
                EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
            } else {
                EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
            }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
