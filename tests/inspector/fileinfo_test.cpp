// SPDX-License-Identifier: GPL-3.0-or-later
// The information of one item: the pure texts, the loaders over fixtures
// made here (images, PDFs, a comment, recently-used.xbel, another user's
// access) and bad input, which gives absent facts and never a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "common/display.h"
#include "common/loctext.h"
#include "inspector/fileinfo.h"
#include "inspector/getinfotexts.h"

using namespace brindlex;

namespace {

// On the build's disk (tmpfs keeps no user attributes).
struct Scratch {
    Scratch() : dir(QStringLiteral(INSPECTOR_SCRATCH "/fileinfo-XXXXXX")) {}
    // Gives the path in the file system's encoding, as the loaders and the system calls take it.
    // Nothing is created, so it also serves for names that must be missing.
    QByteArray path(const char* name) const { return QFile::encodeName(dir.filePath(QString::fromUtf8(name))); }
    // Deletes the folder and the fixtures in it when the Scratch goes out of scope.
    QTemporaryDir dir;
};

// Replaces what the file held before. The data is on disk for other readers once f is closed on
// return. A failed open ends only this helper, not the test that called it.
void writeBytes(const QByteArray& path, const QByteArray& bytes) {
    QFile f(QFile::decodeName(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// PNG's chunk checksum (CRC-32 over type and data).
quint32 crc32(const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        c ^= quint8(ch);
        // Works from the lowest bit up, so the polynomial is in its bit-reversed form and the
        // register shifts right.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG keeps its numbers with the highest byte first: 13 becomes 00 00 00 0D. The length is passed
// on because the zero bytes would otherwise end the array.
QByteArray be32(quint32 v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

}  // namespace

TEST(FileInfoTexts, PermissionsDurationsAndCodecs) {
    EXPECT_EQ((PermissionInfo{0755, true, true}.symbolicText()), "rwxr-xr-x");
    EXPECT_EQ((PermissionInfo{0, false, false}.symbolicText()), "---------");
    EXPECT_EQ(permissionText(PermissionInfo{0644, true, false}), "rw-r--r--（644）");
    // The mode is 0 in these four, so the text must come from the two flags and not from the mode
    // bits.
    EXPECT_EQ((PermissionInfo{0, true, true}.accessText()), "你可以读取与写入");
    EXPECT_EQ((PermissionInfo{0, true, false}.accessText()), "你只能读取");
    EXPECT_EQ((PermissionInfo{0, false, true}.accessText()), "你只能写入");
    EXPECT_EQ((PermissionInfo{0, false, false}.accessText()), "你没有访问权限");

    // Seconds are rounded before they are split: 59.5 becomes 60 and carries into "1:00", while
    // 3599.4 stays at 3599 and shows no hour. 3725 is 3600 + 2 × 60 + 5.
    const std::pair<double, const char*> durations[] = {
        {0, "0:00"}, {59.5, "1:00"}, {3599.4, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
    for (const auto& [s, want] : durations) EXPECT_EQ(durationText(s), want) << s;

    // Packs the characters with the first one highest. The quint8 casts keep a character above
    // 0x7F from spreading its sign into the other bytes.
    const auto four = [](const char* c) {
        return (quint32(quint8(c[0])) << 24) | (quint32(quint8(c[1])) << 16) | (quint32(quint8(c[2])) << 8) | quint8(c[3]);
    };
    // A code without a name of its own is shown as it stands, without outer spaces. Four spaces
    // leave nothing to show, so the number itself appears: 0x20202020 is 538976288.
    const std::pair<const char*, const char*> codecs[] = {
        {"avc1", "H.264"}, {"hvc1", "HEVC"}, {"aac ", "AAC"}, {".mp3", "MP3"}, {"hev1", "hev1"}, {"    ", "538976288"},
        {" vp9", "vp9"}};
    for (const auto& [code, want] : codecs) EXPECT_EQ(codecName(four(code)), want) << code;
}

TEST(FileInfoTexts, SizesDatesAndMoreRows) {
    FileInfoSnapshot file;
    file.size = 10;
    struct Case {
        qint64 allocated;
        bool both;
    };
    // Ten bytes in 4096 allocated show the size alone, and so does an allocation of 0; with 8192
    // the space on disk is added.
    for (const Case& c : {Case{4096, false}, Case{8192, true}, Case{0, false}}) {
        file.allocated = c.allocated;
        const QString text = infoSizeText(file, std::nullopt, false).value_or(QString());
        EXPECT_EQ(text, c.both ? Lq("%@（磁盘上占用 %@）", formatSize(10), formatSize(c.allocated)) : formatSize(10))
            << c.allocated;
    }
    FileInfoSnapshot folder;
    folder.isDirectory = true;
    // An unmeasured folder has two states. With the last argument false it shows the waiting text,
    // with true it gives no value, so the row can be left out rather than wait forever.
    EXPECT_EQ(infoSizeText(folder, std::nullopt, false), QStringLiteral("计算中…"));
    EXPECT_EQ(infoHeaderSizeText(folder, std::nullopt, false), QStringLiteral("计算中…"));
    EXPECT_FALSE(infoSizeText(folder, std::nullopt, true));
    EXPECT_FALSE(infoHeaderSizeText(folder, std::nullopt, true));
    // The first number is the size and the second the space on disk; the header shows only the
    // first.
    const FolderMeasure m{100, 8192, 1};
    EXPECT_EQ(infoSizeText(folder, m, false), Lq("%@（磁盘上占用 %@）", formatSize(100), formatSize(8192)));
    EXPECT_EQ(infoHeaderSizeText(folder, m, false), formatSize(100));

    EXPECT_EQ(infoDateText(std::nullopt), "");
    EXPECT_EQ(infoDateText(kDistantPast), "");

    FileInfoSnapshot image;
    // The resolution is cut, not rounded: 72.9 is shown as 72.
    image.image = ImageInfo{640, 480, QStringLiteral("sRGB"), 72.9};
    image.comment = QStringLiteral("备忘");
    auto rows = moreInfoRows(image, std::nullopt);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (InfoRow{"尺寸", "640 × 480 像素"}));
    EXPECT_EQ(rows[1], (InfoRow{"色彩空间", "sRGB"}));
    EXPECT_EQ(rows[2], (InfoRow{"分辨率", "72 点/英寸"}));
    EXPECT_EQ(rows[3], (InfoRow{"备注", "备忘"}));
    image.image->dpi.reset();
    image.comment.reset();
    EXPECT_EQ(moreInfoRows(image, std::nullopt).size(), 2) << "no resolution row without a dpi";

    FileInfoSnapshot movie;
    movie.pdfPages = std::nullopt;
    // 125 seconds are 2 × 60 + 5, shown as "2:05".
    MediaInfo media{125.0, QSizeF(0, 0), {"AAC", "Opus"}};
    rows = moreInfoRows(movie, media);
    ASSERT_EQ(rows.size(), 2) << "a width of 0 gives no size row";
    EXPECT_EQ(rows[0], (InfoRow{"时长", "2:05"}));
    EXPECT_EQ(rows[1], (InfoRow{"编码", "AAC、Opus"}));
}

// A PNG with pHYs and an ICC profile, a JPEG with JFIF density, PDFs plain
// and locked, a folder: each loader's facts.
TEST(FileInfoLoader, ImagesPdfsAndFolders) {
    Scratch scratch;
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // PNG stores dots per metre as a whole number, and 11811 × 0.0254 is 299.9994, so the check
    // below allows a tolerance.
    picture.setDotsPerMeterX(11811);  // 300 dpi
    picture.setDotsPerMeterY(11811);
    picture.setColorSpace(QColorSpace::SRgb);
    ASSERT_TRUE(picture.save(QFile::decodeName(scratch.path("p.png"))));
    QImage jpeg = picture.convertToFormat(QImage::Format_RGB32);
    // Drops the profile taken over from the PNG picture, so that the loader has only the colour
    // model to report.
    jpeg.setColorSpace(QColorSpace());
    jpeg.setDotsPerMeterX(2835);  // 72 dpi
    jpeg.setDotsPerMeterY(2835);
    ASSERT_TRUE(jpeg.save(QFile::decodeName(scratch.path("p.jpg")), "JPEG"));

    FileInfoSnapshot png = loadBasicInfo(scratch.path("p.png"));
    EXPECT_EQ(png.contentType, QStringLiteral("image/png"));
    ASSERT_TRUE(png.image);
    EXPECT_EQ(png.image->pixelWidth, 64);
    EXPECT_EQ(png.image->pixelHeight, 32);
    ASSERT_TRUE(png.image->dpi);
    EXPECT_NEAR(*png.image->dpi, 300, 0.5);
    ASSERT_TRUE(png.image->colorSpace);
    // Looks for a part of the name, as the profile's description may hold more than "sRGB".
    EXPECT_TRUE(png.image->colorSpace->contains(QStringLiteral("sRGB"), Qt::CaseInsensitive)) << png.image->colorSpace->toStdString();
    EXPECT_TRUE(png.permission);
    EXPECT_FALSE(png.isDirectory);
    EXPECT_EQ(png.size, QFileInfo(QFile::decodeName(scratch.path("p.png"))).size());

    FileInfoSnapshot jpg = loadBasicInfo(scratch.path("p.jpg"));
    ASSERT_TRUE(jpg.image);
    ASSERT_TRUE(jpg.image->dpi);
    EXPECT_NEAR(*jpg.image->dpi, 72, 0.5);
    EXPECT_EQ(jpg.image->colorSpace, QStringLiteral("RGB")) << "no profile: the colour model";

    {
        // The inner scope matters: the painter goes first and ends the document, then the writer
        // goes, and only after that is the file complete enough to load.
        QPdfWriter writer(QFile::decodeName(scratch.path("three.pdf")));
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        for (int i = 0; i < 3; ++i) {
            // The writer starts on its first page, so a new one is asked for only before the
            // second and third. Asking each time would give four pages.
            if (i) writer.newPage();
            painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
        }
    }
    FileInfoSnapshot pdf = loadBasicInfo(scratch.path("three.pdf"));
    EXPECT_EQ(pdf.contentType, QStringLiteral("application/pdf"));
    EXPECT_EQ(pdf.pdfPages, 3);
    // If qpdf is missing or fails, execute returns something other than 0 and the locked case is
    // passed over without failing the test.
    if (QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                                   QStringLiteral("256"), QStringLiteral("--"), QFile::decodeName(scratch.path("three.pdf")),
                                                   QFile::decodeName(scratch.path("locked.pdf"))}) == 0) {
        FileInfoSnapshot locked = loadBasicInfo(scratch.path("locked.pdf"));
        EXPECT_FALSE(locked.pdfPages) << "a locked PDF has no page count";
    }

    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(scratch.path("sub"))));
    FileInfoSnapshot folder = loadBasicInfo(scratch.path("sub"));
    EXPECT_TRUE(folder.isDirectory);
    // A folder's size is absent, not 0, because its contents are not added up by this loader; the
    // texts take that from a FolderMeasure.
    EXPECT_FALSE(folder.size);
    EXPECT_FALSE(folder.allocated);
    EXPECT_EQ(folder.kind, QStringLiteral("文件夹"));
    EXPECT_FALSE(folder.contentType);
    EXPECT_TRUE(folder.modified);

    // A missing path still gives a snapshot. Its size is 0, unlike the absent one of a folder, and
    // it must not be taken for a file whose data is elsewhere.
    FileInfoSnapshot gone = loadBasicInfo(scratch.path("missing.txt"));
    EXPECT_EQ(gone.size, 0);
    EXPECT_FALSE(gone.modified);
    EXPECT_FALSE(gone.permission);
    EXPECT_EQ(gone.owner, "");
    EXPECT_FALSE(gone.isOnline);
}

// The comment in user.xdg.comment, tags, and the last-opened date of the
// recently-used file, read again when that file changes.
TEST(FileInfoLoader, CommentTagsAndLastOpened) {
    Scratch scratch;
    const QByteArray file = scratch.path("note.txt");
    writeBytes(file, "hello\n");
    const std::string comment = "客户的合同";
    // The first write also finds out whether attributes work here. The size counts bytes without a
    // final zero: these five characters take 15.
    if (::setxattr(file.constData(), "user.xdg.comment", comment.data(), comment.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    ASSERT_EQ(::setxattr(file.constData(), "user.xdg.tags", "Red,Work", 8, 0), 0);
    FileInfoSnapshot s = loadBasicInfo(file);
    EXPECT_EQ(s.comment, QString::fromStdString(comment));
    EXPECT_EQ(s.tags, (QStringList{"Red", "Work"}));
    // The attribute stays in place with a length of 0, which is a different case from an attribute
    // that was never set.
    ASSERT_EQ(::setxattr(file.constData(), "user.xdg.comment", "", 0, 0), 0);
    EXPECT_FALSE(loadBasicInfo(file).comment) << "an empty comment is none";

    const QByteArray xbel = scratch.path("recently-used.xbel");
    // Writes one bookmark for the file, with the path percent-encoded except for its slashes. The
    // added and modified dates differ from the visited one, so a loader that picks the wrong
    // attribute fails.
    const auto writeXbel = [&](const char* visited) {
        writeBytes(xbel, QByteArray("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n<bookmark href=\"file://") +
                             QUrl::toPercentEncoding(QFile::decodeName(file), "/") + "\" added=\"2026-01-01T00:00:00Z\" visited=\"" +
                             visited + "\" modified=\"2026-01-02T00:00:00Z\"/>\n</xbel>\n");
    };
    // The half second must survive as 500 milliseconds.
    writeXbel("2026-03-04T05:06:07.5Z");
    auto when = lastOpenedDate(file, xbel);
    ASSERT_TRUE(when);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count(),
              QDateTime::fromString("2026-03-04T05:06:07.500Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
    writeXbel("2026-05-06T07:08:09Z");
    // Leaves the access time alone and moves the modification time five seconds ahead. Both writes
    // may fall within one tick of the file clock, and then the change could go unseen and the
    // first date come back.
    struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
    ::utimensat(AT_FDCWD, xbel.constData(), later, 0);
    when = lastOpenedDate(file, xbel);
    ASSERT_TRUE(when);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count(),
              QDateTime::fromString("2026-05-06T07:08:09Z", Qt::ISODate).toSecsSinceEpoch());
    EXPECT_FALSE(lastOpenedDate(scratch.path("other"), xbel));
    // This write normally sets the modification time back from the future to now, so the file has
    // to be read again for a different time, not just for a later one.
    writeBytes(xbel, "<xbel><bookmark href=");
    EXPECT_FALSE(lastOpenedDate(file, xbel)) << "a damaged file gives nothing";
}

// What another user may do, seen from a child that runs as nobody.
TEST(FileInfoLoader, AccessIsTheRunningUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    // A temporary folder is open to its owner alone. The mode set next lets nobody pass through
    // it; otherwise not even the file's mode could be read.
    Scratch scratch;
    ::chmod(QFile::encodeName(scratch.dir.path()).constData(), 0755);
    const QByteArray file = scratch.path("private.txt");
    writeBytes(file, "x");
    ::chmod(file.constData(), 0640);
    int pipeFd[2];
    // The pipe has to exist before the fork so that parent and child share it.
    ASSERT_EQ(::pipe(pipeFd), 0);
    // Giving up root cannot be undone, so it happens in a child. That child leaves through _exit,
    // which keeps it from running the exit handlers and flushing the output buffers it copied from
    // the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFd[0]);
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const FileInfoSnapshot s = loadBasicInfo(file);
        // One character each for permission known, readable and writable. "1--" means that the
        // mode was read but the file may be neither read nor written.
        const char answer[3] = {char(s.permission ? '1' : '0'), char(s.permission && s.permission->canRead ? 'r' : '-'),
                                char(s.permission && s.permission->canWrite ? 'w' : '-')};
        (void)!::write(pipeFd[1], answer, 3);
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    // One byte more than is read stays zero and ends the string. The parent has closed its own
    // writing end, so if the child dies early the read returns 0 instead of waiting forever.
    char answer[4] = {};
    EXPECT_EQ(::read(pipeFd[0], answer, 3), 3);
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_STREQ(answer, "1--");
    const FileInfoSnapshot mine = loadBasicInfo(file);
    ASSERT_TRUE(mine.permission);
    // Only the permission bits are kept, without the file type that stat puts in the same number.
    EXPECT_EQ(mine.permission->mode, 0640);
    EXPECT_TRUE(mine.permission->canRead && mine.permission->canWrite);
    EXPECT_EQ(mine.owner, "root");
}

// Bad input: every load ends at once with what can be known, and a file
// whose data is elsewhere is never opened for its details.
TEST(FileInfoLoader, BadInputEndsQuickly) {
    Scratch scratch;
    // A PNG that declares 30000 × 30000 and holds no pixels.
    QByteArray ihdr = "IHDR" + be32(30000) + be32(30000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray idat = QByteArray("IDAT") + QByteArray(16, '\0');
    // Each chunk is a length, the type with its data, and a checksum. The length counts the data
    // alone, 4 + 4 + 5 = 13 for the header, while the checksum covers the type too. Correct
    // checksums leave the absent pixels as the trouble, not a broken header.
    writeBytes(scratch.path("huge.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) +
                                             be32(16) + idat + be32(crc32(idat)));
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QFile::decodeName(scratch.path("whole.jpg")), "JPEG"));
    QFile whole(QFile::decodeName(scratch.path("whole.jpg")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The first third keeps the start of the file, by which its type can be told, but not the
    // whole picture.
    writeBytes(scratch.path("cut.jpg"), whole.read(whole.size() / 3));
    // The catalog names object 9 as its page tree, and the file has no such object.
    writeBytes(scratch.path("corrupt.pdf"), "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\ngarbage\n%%EOF");
    // The bytes are not valid UTF-8, and one of them is zero, so the length is given.
    writeBytes(scratch.path("bad.txt"), QByteArray("\xff\xfe\x00\xd8\x81\x30", 6));
    {
        const int fd = ::open(scratch.path("sparse.log").constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Sets a length of 2 GiB without writing data. The cast comes before the shift because 2
        // << 30 does not fit an int.
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
    }
    // Opening a FIFO for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(scratch.path("fifo").constData(), 0644), 0);
    // The link leads to a device that never ends, so reading it to the end would not finish.
    ASSERT_EQ(::symlink("/dev/zero", scratch.path("zero").constData()), 0);

    QElapsedTimer timer;
    // Started after the fixtures are made, so only the loads count towards the limit.
    timer.start();
    // Decoded at four bytes a pixel this picture would take 3.6 GB.
    const FileInfoSnapshot huge = loadBasicInfo(scratch.path("huge.png"));
    ASSERT_TRUE(huge.image) << "the declared size is read without decoding";
    EXPECT_EQ(huge.image->pixelWidth, 30000);
    const FileInfoSnapshot cut = loadBasicInfo(scratch.path("cut.jpg"));
    EXPECT_EQ(cut.contentType, QStringLiteral("image/jpeg"));
    EXPECT_FALSE(loadBasicInfo(scratch.path("corrupt.pdf")).pdfPages);
    EXPECT_FALSE(loadBasicInfo(scratch.path("bad.txt")).kind.isEmpty());
    const FileInfoSnapshot sparse = loadBasicInfo(scratch.path("sparse.log"));
    EXPECT_EQ(sparse.size, qint64(2) << 30);
    EXPECT_FALSE(sparse.isOnline) << "a sparse file is not a file elsewhere";
    const FileInfoSnapshot fifo = loadBasicInfo(scratch.path("fifo"));
    EXPECT_FALSE(fifo.contentType);
    EXPECT_FALSE(fifo.isDirectory);
    const FileInfoSnapshot zero = loadBasicInfo(scratch.path("zero"));
    EXPECT_FALSE(zero.contentType) << "a device is never read";
    EXPECT_LT(timer.elapsed(), 5000);

    // Through the predicate, a file elsewhere: no image details are read.
    const FileInfoSnapshot far = loadBasicInfo(scratch.path("huge.png"), [](std::optional<qint64>, std::optional<qint64>) { return true; });
    EXPECT_TRUE(far.isOnline);
    // The same file gave its image details above, so here it is the predicate's answer that stops
    // them.
    EXPECT_FALSE(far.image);
    // The arguments are size and allocated space. Bytes with no space behind them look as if they
    // are elsewhere, and an unknown space counts the same; an empty file needs none, so it does
    // not.
    EXPECT_TRUE(looksOnline(10, 0));
    EXPECT_FALSE(looksOnline(10, 4096));
    EXPECT_TRUE(looksOnline(10, std::nullopt));
    EXPECT_FALSE(looksOnline(0, 0));
}
