// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail cache: shared renderings, keys, cost, limits; the rendering layer
// with the freedesktop cache; the LRU cache underneath.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <iostream>
#include <set>

#include <atomic>
#include <thread>

#include <QImage>
#include <QObject>
#include <QProcess>
#include <gtest/gtest.h>

#include "browser/thumbnailcache.h"
#include "helpers.h"
#include "platform/lrucache.h"
#include "platform/thumbnails.h"

using namespace brindlex;
using namespace std::chrono_literals;
using testing_support::bytesOf;
using testing_support::TempDir;
using testing_support::waitUntil;

namespace {

// A failed ASSERT in this helper returns from the helper only; the calling test carries on without
// the picture.
void savePng(const std::filesystem::path& p, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(QString::fromStdString(p.native()), "PNG"));
}

}  // namespace

// The first request for a key starts a rendering, and a second one that arrives meanwhile is
// attached to it. The render function runs outside the calling thread, which is why its counter is
// atomic.
TEST(Thumbnails, ConcurrentRequestsForOneKeyRenderOnce) {
    std::atomic<int> renders{0};
    ThumbnailCache cache([&](const QByteArray&, double, double) {
        ++renders;
        // The pause keeps the rendering in flight while the second request and the isInFlight
        // check are made.
        std::this_thread::sleep_for(150ms);
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::red);
        return img;
    });
    QImage first, second;
    int answers = 0;
    // Sizes are cut to whole numbers for the key, so 64.2 and 64.9 both become 64 and ask for the
    // same picture.
    cache.thumbnail("/pics/a.png", 64.2, 2.0, nullptr, [&](const QImage& i) { first = i; ++answers; });
    cache.thumbnail("/pics/a.png", 64.9, 2.0, nullptr, [&](const QImage& i) { second = i; ++answers; });
    EXPECT_TRUE(cache.isInFlight(ThumbnailCache::key("/pics/a.png", 64)));
    ASSERT_TRUE(waitUntil([&] { return answers == 2; }, 3s));
    EXPECT_EQ(renders.load(), 1);
    EXPECT_FALSE(first.isNull());
    // QImage copies share their pixel data, and cacheKey() stays equal as long as they do. Equal
    // keys prove one shared image, where comparing pixels would also accept two separate
    // renderings.
    EXPECT_EQ(first.cacheKey(), second.cacheKey()) << "both receive the same image";
    EXPECT_FALSE(cache.isInFlight(ThumbnailCache::key("/pics/a.png", 64)));

    bool synchronous = false;
    // The callback runs before thumbnail() returns when the image is cached, so callers must be
    // ready for it at that point. The scale is 1.0 here and was 2.0 before, and the image is still
    // found: the scale is not part of the key.
    cache.thumbnail("/pics/a.png", 64.0, 1.0, nullptr, [&](const QImage&) { synchronous = true; });
    EXPECT_TRUE(synchronous) << "a cached image is answered at once";
    cache.thumbnail("/pics/a.png", 128.0, 1.0, nullptr, [&](const QImage&) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return answers == 3; }, 3s));
    EXPECT_EQ(renders.load(), 2) << "another size is another key";
}

// The key is the path, a bar and the size with its fraction cut off. The cost is the image's size
// in bytes: 256 x 256 pixels of 4 bytes give 262144. A null image costs 1, so no entry is free.
TEST(Thumbnails, KeysAndCosts) {
    EXPECT_EQ(ThumbnailCache::key("/p/x.jpg", 64.7), QByteArray("/p/x.jpg|64"));
    EXPECT_EQ(ThumbnailCache::key("/p/x.jpg", 64.2), ThumbnailCache::key("/p/x.jpg", 64.9));
    EXPECT_NE(ThumbnailCache::key("/p/x.jpg", 64), ThumbnailCache::key("/p/x.jpg", 128));
    EXPECT_EQ(ThumbnailCache::cost(QImage(256, 256, QImage::Format_ARGB32)), 262144u);
    EXPECT_EQ(ThumbnailCache::cost(QImage()), 1u);
}

// A failed rendering is answered with a null image but not stored, so a file that could not be
// read earlier gets another chance at the next request.
TEST(Thumbnails, UnrenderableFileIsTriedEveryTime) {
    TempDir dir;
    testing_support::writeFile(dir / "notes.png", "this is not an image");
    std::atomic<int> renders{0};
    ThumbnailCache cache([&](const QByteArray& p, double s, double sc) {
        ++renders;
        return ThumbnailCache::quickLookThumbnail(p, s, sc);
    });
    for (int round = 1; round <= 2; ++round) {
        bool answered = false;
        // It starts as a valid image, so the null check below passes only if the callback really
        // delivered a null one.
        QImage got(1, 1, QImage::Format_RGB32);
        cache.thumbnail(bytesOf(dir / "notes.png"), 64, 2, nullptr, [&](const QImage& i) {
            got = i;
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered; }, 3s));
        EXPECT_TRUE(got.isNull());
        // The count must grow with each round. If it stayed at 1, the failure would have been
        // remembered.
        EXPECT_EQ(renders.load(), round);
    }
    EXPECT_EQ(cache.count(), 0u);
}

TEST(Thumbnails, RenderingScaleIsAtLeastOne) {
    TempDir dir;
    savePng(dir / "big.png", 512, 384);
    // A scale of 0.5 is raised to 1, so the longer side comes out at 64 pixels and not 32. The
    // shorter one follows the proportions: 384 x 64 / 512 = 48.
    QImage half = ThumbnailCache::quickLookThumbnail(bytesOf(dir / "big.png"), 64, 0.5);
    ASSERT_FALSE(half.isNull());
    EXPECT_EQ(half.width(), 64);
    EXPECT_EQ(half.height(), 48);
    EXPECT_DOUBLE_EQ(half.devicePixelRatio(), 1.0);
    // Scale 2 doubles the pixels to 128 and sets the device pixel ratio to 2, so the image is
    // still drawn 64 units wide.
    QImage twice = ThumbnailCache::quickLookThumbnail(bytesOf(dir / "big.png"), 64, 2.0);
    EXPECT_EQ(twice.width(), 128);
    EXPECT_DOUBLE_EQ(twice.devicePixelRatio(), 2.0);
    savePng(dir / "small.png", 20, 10);
    EXPECT_EQ(ThumbnailCache::quickLookThumbnail(bytesOf(dir / "small.png"), 64, 2.0).width(), 20) << "never enlarged";
}

TEST(Thumbnails, CountAndCostLimitsHold) {
    // One-pixel images cost 4 bytes, so 450 of them stay far below the cost limit and only the
    // count limit can take effect.
    ThumbnailCache byCount([](const QByteArray&, double, double) { return QImage(1, 1, QImage::Format_ARGB32); });
    int answers = 0;
    for (int i = 0; i < 450; ++i)
        byCount.thumbnail("/f/" + QByteArray::number(i), 64, 1, nullptr, [&](const QImage&) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return answers == 450; }, 10s));
    EXPECT_EQ(byCount.count(), ThumbnailCache::kCountLimit);

    // Here it is the other way round: each image takes 1024 x 1024 x 4 bytes, or 4 MiB. Twenty
    // would need 80 MiB, well before the count matters.
    ThumbnailCache byCost([](const QByteArray&, double, double) { return QImage(1024, 1024, QImage::Format_ARGB32); });
    answers = 0;
    for (int i = 0; i < 20; ++i)
        byCost.thumbnail("/g/" + QByteArray::number(i), 512, 2, nullptr, [&](const QImage&) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return answers == 20; }, 10s));
    EXPECT_LE(byCost.totalCost(), ThumbnailCache::kCostLimit);
    EXPECT_EQ(byCost.count(), 16u) << "64 MiB hold sixteen 4 MiB images";
}

// The receiver guards the callback only. Once it is deleted its callback must not run, as it could
// touch freed state, but the finished rendering still goes into the cache for the next request.
TEST(Thumbnails, GoneRequesterIsSkippedButTheImageIsKept) {
    ThumbnailCache cache([](const QByteArray&, double, double) {
        std::this_thread::sleep_for(50ms);
        return QImage(8, 8, QImage::Format_ARGB32);
    });
    auto* receiver = new QObject;
    bool called = false;
    cache.thumbnail("/x/y.png", 32, 1, receiver, [&](const QImage&) { called = true; });
    // Deleted during the 50 ms of rendering, so the answer finds its receiver gone.
    delete receiver;
    // No callback will come to wait for, so the end of the rendering is read from the in-flight
    // state.
    ASSERT_TRUE(waitUntil([&] { return !cache.isInFlight(ThumbnailCache::key("/x/y.png", 32)); }, 3s));
    EXPECT_FALSE(called);
    EXPECT_EQ(cache.count(), 1u);
}

// An entry in the shared cache counts as fresh while the modification time and size stored in it
// match the source. The test alters the contents but keeps both, then alters the time alone, to
// show what the decision rests on.
TEST(Thumbnails, FreedesktopCacheIsWrittenAndUsedWhileFresh) {
    TempDir dir;
    savePng(dir / "photo.png", 600, 400);
    const QByteArray path = bytesOf(dir / "photo.png");
    QImage made = platform::makeThumbnail(path, 128);
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made.width(), 128);
    // The entry's location follows from the source path and the requested size; 128 pixels belong
    // in the folder named normal.
    std::filesystem::path entry = platform::thumbnailEntryPath(path, 128);
    ASSERT_TRUE(std::filesystem::exists(entry)) << entry;
    EXPECT_EQ(entry.parent_path().filename(), "normal");
    struct stat st;
    ASSERT_EQ(::stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QImage stored(QString::fromStdString(entry.native()));
    EXPECT_EQ(stored.text("Thumb::URI").toUtf8(), platform::thumbnailFileUri(path));
    // st now describes the source picture. Its times and size are used again below to disguise the
    // overwritten file.
    ASSERT_EQ(::stat((dir / "photo.png").c_str(), &st), 0);
    EXPECT_EQ(stored.text("Thumb::MTime").toLongLong(), static_cast<long long>(st.st_mtim.tv_sec));
    EXPECT_EQ(stored.text("Thumb::Size").toLongLong(), static_cast<long long>(st.st_size));

    // Same modification time and size, unreadable contents: the entry serves.
    struct utimbuf times {st.st_atim.tv_sec, st.st_mtim.tv_sec};
    // The filler is exactly as long as the picture, so the recorded size still matches. The write
    // changes the modification time, which is why it is set back right after.
    std::string garbage(static_cast<size_t>(st.st_size), 'g');
    testing_support::writeFile(dir / "photo.png", garbage);
    ::utime((dir / "photo.png").c_str(), &times);
    EXPECT_FALSE(platform::cachedThumbnail(path, 64).isNull()) << "a larger fresh entry serves a smaller request";
    // The contents can no longer be decoded, so an image here must have come from the stored
    // entry.
    EXPECT_FALSE(platform::makeThumbnail(path, 128).isNull());
    // A new modification time makes the entry stale.
    times.modtime += 10;
    ::utime((dir / "photo.png").c_str(), &times);
    EXPECT_TRUE(platform::cachedThumbnail(path, 128).isNull());
    // With the entry stale, makeThumbnail has to render the source again, and that fails on the
    // filler. It must not fall back to the old picture.
    EXPECT_TRUE(platform::makeThumbnail(path, 128).isNull());
}

namespace {

// The types of a PNG file's chunks, with the keyword of each text chunk.
std::vector<std::string> pngChunks(const std::filesystem::path& p) {
    const std::string bytes = testing_support::readFile(p);
    std::vector<std::string> out;
    // A PNG starts with 8 signature bytes. Each chunk then has a 4-byte length, a 4-byte type, its
    // data and a 4-byte checksum, so 12 bytes is the smallest one. The loop stops when fewer
    // remain.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // The length is stored with its highest byte first. That byte is widened before the shift,
        // because shifting it by 24 as an int could run into the sign bit.
        const std::size_t length = (std::size_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        std::string type = bytes.substr(at + 4, 4);
        if (type == "tEXt" || type == "zTXt" || type == "iTXt")
            type += " " + std::string(bytes.c_str() + at + 8);
        // For text chunks the type has been joined with the keyword, which ends at a zero byte, so
        // building a string from the C pointer stops there. The result reads like "tEXt
        // Thumb::URI".
        out.push_back(type);
        at += 12 + length;
    }
    return out;
}

}  // namespace

// The entries serve the desktop's other programs: GLib takes them as valid,
// their colours are the image's, and they carry our texts only.
TEST(Thumbnails, EntriesServeOtherReaders) {
    TempDir dir;
    struct Case {
        const char* name;
        QImage::Format format;
    };
    // Both formats store palette indexes and not colours, so scaling has to convert them first or
    // the blended values would be meaningless. The space and the semicolon in the first name also
    // put the URI escaping to the test.
    const Case cases[] = {{"two colours;1.png", QImage::Format_Mono}, {"palette.png", QImage::Format_Indexed8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Red above, blue below, 300 x 200, with a text of its own.
        QImage src(300, 200, c.format);
        // The colour table needs its size before colours are set and pixels are written, since
        // each pixel is an index into it.
        src.setColorCount(2);
        src.setColor(0, qRgb(220, 0, 0));
        src.setColor(1, qRgb(0, 0, 230));
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) src.setPixel(x, y, y < 100 ? 0 : 1);
        // Saved as a text chunk of the source PNG. It must not reach the entry, which is checked
        // further down.
        src.setText("Comment", "the source's own words");
        const std::filesystem::path file = dir / c.name;
        ASSERT_TRUE(src.save(QString::fromStdString(file.native()), "PNG"));
        // The PNG reader picks the format on loading. If it returned a full-colour image, the
        // palette case would pass without being exercised.
        ASSERT_EQ(QImage(QString::fromStdString(file.native())).format(), c.format) << "the fixture changed format";
        const QByteArray path = bytesOf(file);

        QImage made = platform::makeThumbnail(path, 128);
        // 300 x 200 scaled to a width of 128 gives a height of 85.3, cut to 85.
        ASSERT_EQ(made.size(), QSize(128, 85));
        const std::filesystem::path entry = platform::thumbnailEntryPath(path, 128);
        QImage stored(QString::fromStdString(entry.native()));
        ASSERT_FALSE(stored.isNull());
        // Both the returned image and the stored one are checked. The colours meet near row 42,
        // where scaling blends them, so rows 10 and 75 are far enough away to hold the pure
        // values.
        for (const QImage* img : {&made, &stored}) {
            EXPECT_EQ(QColor(img->pixel(64, 10)), QColor(220, 0, 0));
            EXPECT_EQ(QColor(img->pixel(64, 75)), QColor(0, 0, 230));
        }

        std::vector<std::string> chunks = pngChunks(entry);
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tEXt Thumb::URI"), 1);
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tEXt Thumb::MTime"), 1);
        for (const std::string& chunk : chunks) {
            // Only plain tEXt chunks are accepted, so readers that know no other kind of text
            // chunk can still find the keys.
            EXPECT_NE(chunk.substr(0, 4), "zTXt") << chunk;
            EXPECT_NE(chunk.substr(0, 4), "iTXt") << chunk;
            EXPECT_NE(chunk, "tEXt Comment");
        }

        // GLib's own reader, as every GNOME program asks.
        QProcess gio;
        gio.start("gio", {"info", "-a", "thumbnail::path,thumbnail::is-valid", QString::fromStdString(file.native())});
        ASSERT_TRUE(gio.waitForFinished(20000));
        const QString said = QString::fromUtf8(gio.readAllStandardOutput());
        EXPECT_TRUE(said.contains("thumbnail::is-valid: TRUE")) << said.toStdString();
        // GLib derives the entry's name from its own spelling of the file's URI. Finding this very
        // path shows that both sides escape the name alike.
        EXPECT_TRUE(said.contains(QString::fromStdString(entry.native()))) << said.toStdString();
    }
}

// A picture that already lies in the cache folder is refused. Otherwise browsing that folder would
// create thumbnails of thumbnails, each adding another file to it.
TEST(Thumbnails, CacheFilesAreNeverThumbnailed) {
    std::filesystem::path inside = platform::thumbnailCacheFolder() / "normal";
    std::filesystem::create_directories(inside);
    savePng(inside / "some.png", 64, 64);
    EXPECT_FALSE(platform::storeThumbnail(bytesOf(inside / "some.png"), QImage(8, 8, QImage::Format_RGB32), 128));
}

// Opening a FIFO for reading can block, and it releases a waiting writer; opening a device can
// have effects of its own. The file type must therefore be checked before any open, through links
// too. Two witnesses watch for this: inotify and a blocked child process.
TEST(Thumbnails, FifosAndDeviceNodesAreNeverOpened) {
    TempDir dir;
    savePng(dir / "photo.png", 300, 200);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir / "pipe", dir / "link-to-pipe");
    // Making a device node usually needs privileges, so a failure is remembered and not treated as
    // an error. The device names then simply do not exist and still have to give a null image.
    const bool haveDevice = ::mknod((dir / "device").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
    if (haveDevice) std::filesystem::create_symlink(dir / "device", dir / "link-to-device");

    // A writer that waits for a reader of the FIFO.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Opening a FIFO for writing blocks until someone opens it for reading, so the child stays
        // here as long as the code under test keeps away from the pipe.
        int fd = ::open((dir / "pipe").c_str(), O_WRONLY);
        if (fd >= 0) (void)::write(fd, "x", 1);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    // Every open of an entry of the folder is reported.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);

    for (const char* name : {"pipe", "link-to-pipe", "device", "link-to-device"}) {
        EXPECT_TRUE(platform::renderThumbnail(bytesOf(dir / name), 128).isNull()) << name;
        EXPECT_TRUE(platform::makeThumbnail(bytesOf(dir / name), 128).isNull()) << name;
    }
    // An ordinary picture is rendered while the watch is active, so that its open shows the watch
    // works. Without it, an empty list of opened names would prove nothing.
    EXPECT_FALSE(platform::makeThumbnail(bytesOf(dir / "photo.png"), 128, false).isNull());

    std::set<std::string> opened;
    // The buffer is read as inotify_event structures, so it needs their alignment.
    alignas(inotify_event) char buf[8192];
    // The descriptor is non-blocking, so the loop ends once the queue is empty. One read can
    // return several events, each followed by a name of varying length, and the step has to
    // include that length.
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // The length is zero for events on the watched folder itself, which carry no name.
            if (e->len) opened.insert(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    EXPECT_TRUE(opened.count("photo.png")) << "the watch saw nothing at all";
    EXPECT_FALSE(opened.count("pipe")) << "the FIFO was opened";
    EXPECT_FALSE(opened.count("device")) << "the device node was opened";
    if (!haveDevice) std::cout << "device nodes cannot be made here; only the FIFO was tried\n";

    // The writer is still waiting for a reader (a released one would have
    // ended by now).
    std::this_thread::sleep_for(100ms);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running. It is killed and reaped
    // afterwards, so no process is left behind.
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the blocked writer was released";
    ::kill(writer, SIGKILL);
    ::waitpid(writer, &status, 0);
}

// Escaping works on bytes, not characters: ü is two bytes in UTF-8 and becomes %C3%BC, and the
// lone byte FF becomes %FF. Names that are not valid UTF-8 get a URI of their own this way.
TEST(Thumbnails, FileUris) {
    EXPECT_EQ(platform::thumbnailFileUri("/home/u/a b/ü#1.png"), QByteArray("file:///home/u/a%20b/%C3%BC%231.png"));
    // GLib's spelling (";" escaped), the key GLib's readers look entries up by.
    EXPECT_EQ(platform::thumbnailFileUri("/x/(1),+;=.jpg"), QByteArray("file:///x/(1),+%3B=.jpg"));
    EXPECT_EQ(platform::thumbnailFileUri("/t/\xE6\x8A\xA5;%\xFF:@!$&'*~[?].png"),
              QByteArray("file:///t/%E6%8A%A5%3B%25%FF:@!$&'*~%5B%3F%5D.png"));
    // A requested size is rounded up to the next bucket, so the entry is not smaller than asked
    // for: 100 gives 128, and 129 already gives 256. Above the largest bucket it stops at 1024.
    EXPECT_EQ(platform::thumbnailBucketPixels(100), 128);
    EXPECT_EQ(platform::thumbnailBucketPixels(129), 256);
    EXPECT_EQ(platform::thumbnailBucketPixels(5000), 1024);
}

// Two limits hold at once, here 3 entries and a total cost of 100. An insert that breaks either
// one evicts the entries used longest ago until both are met.
TEST(LruCache, EvictsLeastRecentlyUsedWithinBothLimits) {
    platform::LruCache<std::string, int> c(3, 100);
    c.insert("a", 1, 10);
    c.insert("b", 2, 10);
    c.insert("c", 3, 10);
    // Reading with get() counts as a use. Without it a would be the oldest entry and would be
    // evicted in place of b.
    ASSERT_NE(c.get("a"), nullptr);  // a is now the most recent
    c.insert("d", 4, 10);
    EXPECT_FALSE(c.contains("b"));
    EXPECT_TRUE(c.contains("a"));
    EXPECT_EQ(c.count(), 3u);
    c.insert("e", 5, 85);  // 10 + 10 + 10 + 85 > 100: evicts c, then d
    EXPECT_LE(c.totalCost(), 100u);
    EXPECT_TRUE(c.contains("e"));
    // With a cost of 85, e leaves room for one older entry of 10: 95 fits, while 105 would not.
    EXPECT_TRUE(c.contains("a") || c.contains("d"));
    c.insert("huge", 6, 101);
    EXPECT_FALSE(c.contains("huge")) << "an entry above the cost limit is not kept";
    c.insert("a", 7, 1);
    EXPECT_EQ(*c.get("a"), 7);
    // remove() reports whether the key was there, so a second call for the same key answers false.
    EXPECT_TRUE(c.remove("a"));
    EXPECT_FALSE(c.remove("a"));
    c.clear();
    EXPECT_EQ(c.count(), 0u);
    // Clearing has to reset the running cost as well, or later inserts would evict entries against
    // a total that no longer exists.
    EXPECT_EQ(c.totalCost(), 0u);
}
