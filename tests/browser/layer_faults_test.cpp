// SPDX-License-Identifier: GPL-3.0-or-later
// Faults injected through the file-call table into the layers of the app:
// free space, the mount table and the thumbnail cache.
#include <cerrno>

#include <QImage>
#include <gtest/gtest.h>

#include "helpers.h"
#include "platform/fs.h"
#include "platform/thumbnails.h"
#include "platform/volumes.h"
#include "syscallfaults.h"

using testing_support::ScopedFsFaults;
using testing_support::TempDir;
using testing_support::writeFile;
namespace fs = std::filesystem;

// Swaps single entries of the file-call table for lambdas that set errno and return -1, then
// checks what the layer above makes of the failure. Each test first prepares real files, so the
// fault is the one thing that differs from a working call. A fake is installed through a
// ScopedFsFaults object, and the second test relies on it ending with its scope, because the same
// store call has to succeed after the block.
TEST(LayerFaults, FreeSpaceAndMountTableReportTheFailedCall) {
    TempDir dir;
    writeFile(dir / "mountinfo", "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n");
    ASSERT_EQ(platform::readMountTable(dir / "mountinfo").size(), 1u);

    ScopedFsFaults faults;
    faults.calls().statvfs = [](const char*, struct ::statvfs*) {
        errno = EIO;
        return -1;
    };
    int err = 0;
    EXPECT_FALSE(platform::capacity(dir.path(), &err).has_value());
    EXPECT_EQ(err, EIO);

    faults.calls().openat = [](int, const char*, int, unsigned) {
        errno = EMFILE;
        return -1;
    };
    EXPECT_TRUE(platform::readMountTable(dir / "mountinfo").empty());
}

TEST(LayerFaults, ThumbnailNotStoredWhenItsRenameFails) {
    TempDir dir;
    QImage source(40, 30, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    const fs::path picture = dir / "picture.png";
    ASSERT_TRUE(source.save(QString::fromStdString(picture.native()), "PNG"));
    const QByteArray path = QByteArray::fromStdString(picture.native());
    // Taken once, so the missing entry after the failed rename and the present one at the end are
    // the same file.
    const fs::path entry = platform::thumbnailEntryPath(path, 128);

    {
        ScopedFsFaults faults;
        faults.calls().renameat = [](int, const char*, int, const char*) {
            errno = EIO;
            return -1;
        };
        EXPECT_FALSE(platform::storeThumbnail(path, source, 128));
    }
    EXPECT_FALSE(fs::exists(entry));
    // The temporary beside the entry went again.
    for (const auto& e : fs::directory_iterator(entry.parent_path()))
        EXPECT_NE(e.path().filename().native().rfind(entry.filename().native(), 0), 0u) << e.path();

    // The failed attempt leaves nothing behind that hinders a second one.
    EXPECT_TRUE(platform::storeThumbnail(path, source, 128));
    EXPECT_TRUE(fs::exists(entry));
}
