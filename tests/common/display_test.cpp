// The display helpers (sizes, folder names), habit readers and cancel flags
// that every subsystem of the app shares.
#include <QDir>
#include <gtest/gtest.h>

#include "brindlex/loc.h"
#include "common/cancelflag.h"
#include "common/display.h"
#include "common/habits.h"
#include "platform/defaults.h"

using namespace brindlex;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TEST(Display, FormatSize) {
    struct Case {
        std::int64_t bytes;
        bool binary;
        QString text;
    } cases[] = {
        {-1, false, ""},
        {0, false, q(L("%lld 字节", 0))},
        {999, false, q(L("%lld 字节", 999))},
        {1000, false, "1 KB"},
        {1499, false, "1 KB"},
        {1500, false, "2 KB"},
        {999999, false, "1 MB"},
        {1234567, false, "1.2 MB"},
        {5000000, false, "5 MB"},
        {1230000000, false, "1.23 GB"},
        {1000, true, q(L("%lld 字节", 1000))},
        {1023, true, q(L("%lld 字节", 1023))},
        {1024, true, "1 KB"},
        {1536 * 1024, true, "1.5 MB"},
        {3ll * 1024 * 1024 * 1024, true, "3 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes, c.binary), c.text) << c.bytes << " binary " << c.binary;

    auto& d = platform::Defaults::standard();
    d.setText("habitSizeUnit", "1024");
    EXPECT_EQ(formatSize(1000), q(L("%lld 字节", 1000)));
    EXPECT_EQ(formatSize(1024), "1 KB");
    d.setText("habitSizeUnit", "1000");
    EXPECT_EQ(formatSize(1000), "1 KB");
    d.remove("habitSizeUnit");
    EXPECT_EQ(formatSize(1000), "1 KB");
}

TEST(Display, FolderDisplayNames) {
    const QString home = QDir::homePath();
    struct Case {
        QString path;
        QString name;
    } cases[] = {
        {home, q(L("个人"))},
        {home + "/", q(L("个人"))},
        {"/Volumes/Disk/Desktop", q(L("桌面"))},
        {"/elsewhere/Documents", q(L("文稿"))},
        {home + "/Downloads", q(L("下载"))},
        {"/Applications", q(L("应用程序"))},
        {"/usr/share/applications", q(L("应用程序"))},
        {"/", "Macintosh HD"},
        {"", "Macintosh HD"},
        {"/srv/projects", "projects"},
        {"/srv/documents", "documents"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderDisplayName(c.path), c.name) << c.path.toStdString();
}

TEST(Display, HabitFlag) {
    auto& d = platform::Defaults::standard();
    d.remove("habitClickToRename");
    EXPECT_TRUE(habitFlag("habitClickToRename", true));
    EXPECT_FALSE(habitFlag("habitClickToRename", false));
    d.setText("habitClickToRename", "false");
    EXPECT_TRUE(habitFlag("habitClickToRename", true)) << "a text is not a Boolean";
    d.setBool("habitClickToRename", false);
    EXPECT_FALSE(habitFlag("habitClickToRename", true));
    d.remove("habitClickToRename");
}

TEST(CancelFlag, GoesFromFalseToTrueOnce) {
    auto f = makeCancelFlag();
    EXPECT_FALSE(f->isCancelled());
    f->cancel();
    f->cancel();
    EXPECT_TRUE(f->isCancelled());
}
