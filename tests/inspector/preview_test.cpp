// SPDX-License-Identifier: GPL-3.0-or-later
// The preview: what a selection resolves to, the pane's settling, and the
// file preview over fixtures made here, bad ones included (each ends in a
// picture or a placeholder, never a hang).
#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QToolButton>

#include "browser/thumbnailcache.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/paneslot.h"
#include "inspector/previewcontent.h"
#include "inspector/previewtarget.h"
#include "inspector/widgets/filepreview.h"
#include "inspector/widgets/previewpane.h"
#include "fileops/widgets/sheetparts.h"

using namespace brindlex;
using K = PreviewTarget::Kind;

namespace {

// Checks the preview from the rule to the pixels: PreviewTarget::resolve turns a selection into a
// kind, PreviewPane does so once the selection settles, and FilePreview shows what a path holds.
// item builds listing rows for paths that need not exist, which is enough for the rule and the
// pane; writeBytes makes real files for FilePreview. The pane answers late, so its tests wait on
// target() or resolutions() after each selection. PreviewPane::toggleQuickLook is static and
// shared by all panes, so a test that sets it must clear it.
FileItem item(const QByteArray& url, qint64 size = 10, bool dir = false) {
    FileItem i;
    i.url = url;
    i.name = QString::fromUtf8(url.mid(url.lastIndexOf('/') + 1));
    i.size = size;
    i.isDir = dir;
    return i;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT leaves only this helper, not the test that called it. On success the file is
    // flushed and closed when f goes out of scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(PreviewTarget, Resolve) {
    // Both online and over the size limit, so the case shows that online is decided before too
    // large.
    FileItem far = item("/d/far.bin", 400'000'000);
    far.isOnline = true;
    FileItem package = item("/d/App.pkg", 900'000'000);
    package.isPackage = true;
    struct Case {
        QList<FileItem> items;
        QSet<QByteArray> forced;
        K kind;
    };
    // The limit includes its own value: 300'000'000 bytes preview, one byte more does not unless
    // the path is forced. The movie, the package and a forced online file pass at any of the sizes
    // given here. The movie's 2 << 30 is 2'147'483'648, which needs the qint64 because it does not
    // fit an int.
    const Case cases[] = {
        {{}, {}, K::none},
        {{item("/d/doc.pdf", 300'000'000)}, {}, K::file},
        {{item("/d/doc.pdf", 300'000'001)}, {}, K::tooLarge},
        {{item("/d/doc.pdf", 300'000'001)}, {"/d/doc.pdf"}, K::file},
        {{item("/d/movie.mp4", qint64(2) << 30)}, {}, K::file},
        {{item("/d/sub", 0, true)}, {}, K::folder},
        {{far}, {}, K::online},
        {{far}, {"/d/far.bin"}, K::file},
        {{package}, {}, K::file},
    };
    for (const Case& c : cases) {
        const PreviewTarget t = PreviewTarget::resolve(c.items, c.forced);
        EXPECT_EQ(t.kind, c.kind) << (c.items.isEmpty() ? "none" : c.items.first().url.data());
    }
    // The size travels with the target even when the file is not previewed.
    EXPECT_EQ(PreviewTarget::resolve({item("/d/doc.pdf", 300'000'001)}, {}).size, 300'000'001);
    QList<FileItem> ten;
    for (int i = 0; i < 10; ++i) ten << item("/d/f" + QByteArray::number(i));
    const PreviewTarget many = PreviewTarget::resolve(ten, {});
    EXPECT_EQ(many.kind, K::multiple);
    EXPECT_EQ(many.count, 10);
    // The count covers all ten items, but only the first four URLs are kept, in selection order.
    EXPECT_EQ(many.urls, (QList<QByteArray>{"/d/f0", "/d/f1", "/d/f2", "/d/f3"}));
}

// Two selections within 140 ms resolve once; "仍然预览" previews the large file.
TEST(PreviewPane, SettlesOnceAndForces) {
    BrowserState state;
    PaneSlot slot;
    slot.tabs.append(state.makePane("/d"));
    state.setPaneSlots({slot});
    PaneState& pane = *state.activePane();
    pane.setItems({item("/d/a.txt"), item("/d/b.txt"), item("/d/big.iso", 300'000'001)});
    PreviewPane view(state);
    // Building the pane resolves the empty selection once. Waiting for that makes 1 the base for
    // the count below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.resolutions() == 1; }, 2000));
    EXPECT_EQ(view.target().kind, K::none);
    EXPECT_EQ(view.lines().value(0), "选中文件以预览");

    pane.setSelection({"/d/a.txt"});
    // Shorter than the settling time, so the second selection arrives while the first is still
    // waiting.
    QTest::qWait(40);
    pane.setSelection({"/d/b.txt"});
    QTest::qWait(PreviewPane::settleMs + 200);
    // One for the empty selection at the start and one for b.txt; a.txt was replaced before it
    // settled.
    EXPECT_EQ(view.resolutions(), 2) << "only the selection that stayed is resolved";
    EXPECT_EQ(view.target().url, "/d/b.txt");

    pane.setSelection({"/d/big.iso"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().kind == K::tooLarge; }, 2000));
    EXPECT_TRUE(view.lines().contains("文件较大，没有自动预览"));
    view.force("/d/big.iso");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().kind == K::file; }, 2000));
    // Moves away and comes back to the large file without another force(), to show that the pane
    // remembers the path and not just the current target.
    pane.setSelection({"/d/a.txt", "/d/b.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().kind == K::multiple; }, 2000));
    EXPECT_EQ(view.lines().value(0), "2 个项目");
    pane.setSelection({"/d/big.iso"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().kind == K::file; }, 2000)) << "forced stays forced";
}

// Under a file's preview: its name, and the button that toggles the preview
// window for it; without a preview window to toggle, no button.
TEST(PreviewPane, AFileHasItsNameAndThePreviewWindowButtonUnderIt) {
    BrowserState state;
    PaneSlot slot;
    slot.tabs.append(state.makePane("/d"));
    state.setPaneSlots({slot});
    PaneState& pane = *state.activePane();
    pane.setItems({item("/d/a long name.txt"), item("/d/b.txt")});
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "with a preview window" : "without one");
        QList<QList<QByteArray>> toggled;
        // Set before the pane is built, since the pane decides about its button from it.
        PreviewPane::toggleQuickLook = nullptr;
        if (window) PreviewPane::toggleQuickLook = [&](const QList<QByteArray>& urls) { toggled << urls; };
        PreviewPane view(state);
        // Both rounds share this pane, and the first leaves "a long name.txt" selected. Emptying
        // the selection makes the next line a real change in the second round too.
        pane.setSelection({});
        pane.setSelection({"/d/a long name.txt"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().kind == K::file; }, 2000));
        auto* name = view.findChild<ElidedLabel*>("previewPane.name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->fullText(), "a long name.txt");
        auto* open = view.findChild<QToolButton*>("previewPane.quickLook");
        ASSERT_EQ(open != nullptr, window);
        if (!open) continue;
        EXPECT_EQ(open->toolTip(), "用快速查看打开（空格）");
        open->click();
        // Another file reuses the preview: the bar follows it.
        pane.setSelection({"/d/b.txt"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().url == "/d/b.txt"; }, 2000));
        // The label found for the first file is read again, so its text has to be updated in place
        // rather than a new label made.
        EXPECT_EQ(name->fullText(), "b.txt");
        open->click();
        EXPECT_EQ(toggled, (QList<QList<QByteArray>>{{"/d/a long name.txt"}, {"/d/b.txt"}}));
    }
    // The handler refers to toggled, which lives only for one round of the loop; clearing it keeps
    // later panes from calling into it.
    PreviewPane::toggleQuickLook = nullptr;
}

// Several items are drawn from the window's thumbnails where they have one
// (the same source as the icon grid), their icons until then; an answer that
// arrives after the selection moved on never reaches the picture.
TEST(PreviewPane, SeveralItemsShowTheirThumbnailsAndNeverAnEarlierSelections) {
    BrowserState state;
    // Holds every rendering back until the test sets it, so the test decides which selection is
    // current when an answer arrives. It is atomic because renderings run on other threads.
    std::atomic<bool> release{false};
    std::atomic<int> renderings{0};
    state.thumbs = std::make_shared<ThumbnailCache>([&](const QByteArray&, double size, double scale) {
        while (!release) QThread::msleep(2);
        ++renderings;
        // size is in logical units and the image in device pixels: 64 at scale 2 would give 128 by
        // 96 pixels, and the device pixel ratio brings it back to 64 wide.
        const int side = int(size * scale);
        QImage img(side, side * 3 / 4, QImage::Format_ARGB32);
        img.fill(Qt::red);
        img.setDevicePixelRatio(scale);
        return img;
    });
    PaneSlot slot;
    slot.tabs.append(state.makePane("/d"));
    state.setPaneSlots({slot});
    PaneState& pane = *state.activePane();
    pane.setItems({item("/d/a.png"), item("/d/b.txt"), item("/d/c.JPG"), item("/d/d.txt"), item("/d/e.txt")});
    PreviewPane view(state);
    // Counts red in every second pixel of every second row. Only opaque, nearly pure red counts,
    // so blended edges and coloured icons do not pass for a thumbnail.
    auto reds = [&] {
        const QImage img = view.fanPicture().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                if (const QColor c = img.pixelColor(x, y); c.alpha() == 255 && c.red() > 240 && c.green() < 20 && c.blue() < 20) ++n;
        return n;
    };

    // An earlier selection's answers come too late.
    pane.setSelection({"/d/a.png", "/d/b.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().kind == K::multiple; }, 2000));
    EXPECT_FALSE(view.fanPicture().isNull());
    EXPECT_EQ(reds(), 0) << "icons until a thumbnail arrives";
    pane.setSelection({"/d/d.txt", "/d/e.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().urls.value(0) == "/d/d.txt"; }, 2000));
    // a.png's rendering ends only now, when the two texts are selected; its red must not enter
    // their picture.
    release = true;
    state.thumbs->waitForRenderings();
    QTest::qWait(50);
    // The one rendering is a.png's; b.txt, d.txt and e.txt asked for none.
    EXPECT_EQ(renderings, 1) << "texts ask for no thumbnail";
    EXPECT_EQ(reds(), 0);

    // Both pictures of the selection arrive, the texts keep their icons.
    pane.setSelection({"/d/a.png", "/d/b.txt", "/d/c.JPG"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().count == 3; }, 2000));
    // a.png is already cached, so only c.JPG adds a rendering, 1 + 1 = 2. Its capital extension
    // counts as a picture too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderings == 2; }, 2000));
    state.thumbs->waitForRenderings();
    // A finished rendering still has to reach the view through the event loop, which
    // waitForRenderings alone does not promise.
    QTest::qWait(50);
    ASSERT_GT(reds(), 0);
    const int withBoth = reds();
    pane.setSelection({"/d/a.png", "/d/b.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.target().count == 2 && reds() > 0; }, 2000)) << "a cached thumbnail is drawn";
    EXPECT_LT(reds(), withBoth) << "one picture instead of two";
    // The renderer refers to release and renderings, which are destroyed before state and its
    // cache, so none may still be running when the test ends.
    state.thumbs->waitForRenderings();
}

TEST(PreviewContent, TextsInUtf8OrGb18030) {
    QString text;
    ASSERT_TRUE(decodePreviewText("h\xc3\xa9llo", &text));
    EXPECT_EQ(text, QString::fromUtf8("héllo"));
    // Not valid UTF-8: d6 opens a two-byte sequence, but d0 is no continuation byte. The decoder
    // therefore has to turn to GB18030.
    const QByteArray gb("\xd6\xd0\xce\xc4", 4);  // 中文 in GB18030
    ASSERT_TRUE(decodePreviewText(gb, &text));
    EXPECT_EQ(text, QString::fromUtf8("中文"));
    // The length is given because the data begins with a zero byte; as a C string it would be
    // empty.
    EXPECT_FALSE(decodePreviewText(QByteArray("\x00\x01\x02\x03", 4), &text)) << "binary is no text";
}

// Each fixture ends in a picture or a placeholder, and quickly.
TEST(FilePreview, FixturesAndBadInput) {
    QTemporaryDir dir(QStringLiteral(INSPECTOR_SCRATCH "/preview-XXXXXX"));
    const auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    // Far larger than the 300 by 300 view, so a decode at full size would be noticed.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    ASSERT_TRUE(photo.save(at("photo.jpg"), "JPEG", 50));
    QFile whole(at("photo.jpg"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The first quarter keeps the header and loses most of the picture data; what can be decoded
    // should still be shown.
    writeBytes(at("cut.jpg"), whole.read(whole.size() / 4));
    {
        // The painter is destroyed before the writer at the end of this block, which completes the
        // PDF before qpdf or the preview reads it.
        QPdfWriter writer(at("two.pdf"));
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("one"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("two"));
    }
    // When qpdf is missing or fails, the result is not 0 and the locked case is left out instead
    // of failing the test.
    const bool locked = QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                                                  QStringLiteral("256"), QStringLiteral("--"), at("two.pdf"), at("locked.pdf")}) == 0;
    writeBytes(at("corrupt.pdf"), "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\nrubbish\n%%EOF");
    writeBytes(at("note.txt"), QByteArray("第一行\nsecond line\n"));
    writeBytes(at("gb.txt"), QByteArray("\xd6\xd0\xce\xc4\n", 5));
    writeBytes(at("bad.txt"), QByteArray("\x00\x01\xff\xfe\x02", 5));
    {
        const int fd = ::open(QFile::encodeName(at("sparse.log")).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Gives the file a length of 2 GiB that reads as zeros without writing them, so a preview
        // that read it whole would be slow and large.
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
    }
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0644), 0);
    // A link to a device that never reaches an end of file, so reading until the end would never
    // finish.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(at("zero")).constData()), 0);

    using S = FilePreview::Shown;
    struct Case {
        const char* name;
        S want;
    };
    QList<Case> cases{{"photo.jpg", S::image}, {"cut.jpg", S::image},   {"two.pdf", S::pdf},  {"corrupt.pdf", S::placeholder},
                      {"note.txt", S::text},   {"gb.txt", S::text},     {"bad.txt", S::other}, {"sparse.log", S::other},
                      {"fifo", S::other},      {"zero", S::other}};
    if (locked) cases.append({"locked.pdf", S::placeholder});
    FilePreview view;
    // The view's size bounds the decoded picture, so it is set before the first path.
    view.resize(300, 300);
    view.show();
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        view.setPath(QFile::encodeName(at(c.name)));
        // One view serves all cases, so setPath must leave the earlier result at once or this wait
        // would accept it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.shown() != S::loading; }, 10000)) << c.name;
        if (c.want == S::pdf) {
            // A PDF may need a second step after loading. A placeholder ends the wait too, so a
            // failed PDF is reported by the comparison below and not by a timeout.
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.shown() == S::pdf || view.shown() == S::placeholder; }, 10000));
        }
        EXPECT_EQ(view.shown(), c.want) << c.name;
        EXPECT_LT(timer.elapsed(), 10000) << c.name;
        if (QByteArray(c.name) == "photo.jpg") {
            // The bound is in device pixels: 300 logical pixels at a ratio of 2 allow 600.
            EXPECT_LE(view.imageSize().width(), 300 * view.devicePixelRatioF()) << "decoded scaled, never at full size";
            EXPECT_GT(view.imageSize().width(), 0);
        }
        if (QByteArray(c.name) == "two.pdf") {
            EXPECT_EQ(view.pdfPages(), 2);
            // Pages count from 0, so 1 is the second and last page.
            view.showPdfPage(1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.pdfPage() == 1; }, 5000));
        }
    }
}
