// SPDX-License-Identifier: GPL-3.0-or-later
// The display helpers (sizes, folder names), habit readers and cancel flags
// that every subsystem of the app shares.
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "brindlex/loc.h"
#include "common/cancelflag.h"
#include "common/display.h"
#include "common/habits.h"
#include "common/shareanchor.h"
#include "platform/share.h"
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
        {"/", rootVolumeName()},
        {"", rootVolumeName()},
        {"/srv/projects", "projects"},
        {"/srv/documents", "documents"},
        {QFile::decodeName(trashPath()), q(L("废纸篓"))},  // not its folder's name "files"
        {QFile::decodeName(trashPath()) + "/", q(L("废纸篓"))},
        {"/media/usb/.Trash-1000/files", "files"},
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

TEST(Display, SymbolsTagsTrashAndTimestamps) {
    const QByteArray home = QFile::encodeName(QDir::homePath());
    struct Case {
        QByteArray path;
        const char* symbol;
    } cases[] = {
        {home, "user-home"},       {home + "/Desktop", "user-desktop"},  {"/x/Documents", "folder-documents"},
        {"/x/Downloads", "folder-download"}, {"/Applications", "folder-applications"}, {"/", "drive-harddisk"},
        {"/srv/data", "folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderSymbol(c.path), c.symbol) << c.path.toStdString();

    EXPECT_EQ(standardTagNames(), (QStringList{"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"}));
    EXPECT_EQ(localizedTagName("Red"), q(L("红")));
    EXPECT_EQ(localizedTagName("red"), "red");  // names are case-sensitive
    EXPECT_EQ(tagColorName("red"), "");
    EXPECT_TRUE(tagColorName("Gray").startsWith('#'));
    EXPECT_EQ(thumbnailExtensions().size(), 26);
    EXPECT_TRUE(thumbnailExtensions().contains("dng"));
    EXPECT_TRUE(trashPath().endsWith("/Trash/files"));
    EXPECT_TRUE(trashPath().startsWith(qgetenv("XDG_DATA_HOME")));
    const QDateTime local(QDate(2026, 3, 4), QTime(5, 6, 7));
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(local.toMSecsSinceEpoch())};
    EXPECT_EQ(timestampFormatter().string(when), "2026-03-04 05:06");
    EXPECT_EQ(tagColor("Blue"), TagColor::blue);
    EXPECT_EQ(tagColor("blue"), TagColor::secondary);
}

// Dates are formatted once per second and zone: the texts a list draws
// again equal fresh conversions, on either side of a second, before the
// epoch, and after the zone changed under them.
// The Trash is asked at every selection change and kept between calls: it
// still follows the variables its folder comes from, each change of them
// (set, another value, relative, unset) and back, asked twice in a row.
TEST(Display, TheTrashFollowsTheDataFolderVariables) {
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"XDG_DATA_HOME", "HOME"})
        saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    struct Case {
        const char* dataHome;  // null: unset
        const char* home;
        const char* trash;
    } cases[] = {
        {"/srv/d1", "/home/a", "/srv/d1/Trash/files"},
        {"/srv/d2", "/home/a", "/srv/d2/Trash/files"},
        {"/srv/d2/", "/home/a", "/srv/d2/Trash/files"},
        {nullptr, "/home/a", "/home/a/.local/share/Trash/files"},
        {nullptr, "/home/b", "/home/b/.local/share/Trash/files"},
        {"", "/home/b", "/home/b/.local/share/Trash/files"},
        {"relative/data", "/home/c", "/home/c/.local/share/Trash/files"},
        {"/srv/d1", "/home/c", "/srv/d1/Trash/files"},
    };
    for (const Case& c : cases) {
        if (c.dataHome) qputenv("XDG_DATA_HOME", c.dataHome);
        else qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", c.home);
        for (int ask = 0; ask < 2; ++ask)
            EXPECT_EQ(trashPath(), QByteArray(c.trash)) << (c.dataHome ? c.dataHome : "(unset)") << " " << c.home;
    }
    for (const Saved& v : saved) {
        if (v.set) qputenv(v.name, v.value);
        else qunsetenv(v.name);
    }
    EXPECT_TRUE(trashPath().startsWith(qgetenv("XDG_DATA_HOME")));
}

TEST(Display, RemadeTimestampsFollowTheZone) {
    const QByteArray before = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const qint64 instants[] = {0, 999, 1000, -1, -1000, -1001, 1772600767000, 1772600767999, 1772600820000};
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns", "UTC"}) {
        qputenv("TZ", zone);
        ::tzset();
        for (int pass = 0; pass < 2; ++pass)
            for (qint64 ms : instants) {
                const std::chrono::system_clock::time_point when{std::chrono::milliseconds(ms)};
                EXPECT_EQ(timestampFormatter().string(when),
                          QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                    << zone << " " << ms;
                EXPECT_EQ(timestampFormatter().day(when),
                          QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd")))
                    << zone << " " << ms;
            }
    }
    if (hadZone) qputenv("TZ", before);
    else qunsetenv("TZ");
    ::tzset();
}

// Threads formatting dates at once each read and fill their own memo: with
// one shared table they would rehash it under each other.
TEST(Display, TimestampsAreFormattedOnSeveralThreadsAtOnce) {
    const qint64 base = 1772600767000;
    auto expected = [&](int i) {
        return QDateTime::fromMSecsSinceEpoch(base + qint64(i) * 61000).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                const std::chrono::system_clock::time_point when{std::chrono::milliseconds(base + qint64(i) * 61000)};
                if (timestampFormatter().string(when) != expected(i)) ++wrong;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Habits, DefaultsAndExactTexts) {
    auto& d = platform::Defaults::standard();
    for (const char* k : {HabitKey::returnKey, HabitKey::dropDefault, HabitKey::selectAfterDelete}) d.remove(k);
    EXPECT_TRUE(returnKeyOpens());  // Return opens, F2 renames
    d.setText(HabitKey::returnKey, "rename");
    EXPECT_FALSE(returnKeyOpens());
    d.setText(HabitKey::returnKey, "Rename");  // compared exactly
    EXPECT_TRUE(returnKeyOpens());
    EXPECT_EQ(dropDefaultHabit(), DropDefault::automatic);
    EXPECT_EQ(selectAfterDeleteHabit(), SelectAfterDelete::next);
    EXPECT_TRUE(habitFlag(HabitKey::hideDSStore, true));
    EXPECT_TRUE(habitFlag(HabitKey::dockProgress, true));

    d.setText(HabitKey::returnKey, "open");
    d.setText(HabitKey::dropDefault, "copy");
    d.setText(HabitKey::selectAfterDelete, "Previous");  // compared exactly
    EXPECT_TRUE(returnKeyOpens());
    EXPECT_EQ(dropDefaultHabit(), DropDefault::copy);
    EXPECT_EQ(selectAfterDeleteHabit(), SelectAfterDelete::next);
    d.setText(HabitKey::selectAfterDelete, "none");
    EXPECT_EQ(selectAfterDeleteHabit(), SelectAfterDelete::none);
    for (const char* k : {HabitKey::returnKey, HabitKey::dropDefault, HabitKey::selectAfterDelete}) d.remove(k);

    std::vector<std::optional<QString>> heard;
    auto c = QObject::connect(&HabitEvents::instance(), &HabitEvents::habitsChanged,
                              [&](const std::optional<QString>& key) { heard.push_back(key); });
    postHabitsChanged(QStringLiteral("habitSizeUnit"));
    postHabitsChanged();
    QObject::disconnect(c);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], QStringLiteral("habitSizeUnit"));
    EXPECT_FALSE(heard[1]);
}

TEST(ShareAnchor, PresentsNothing) {
    ShareAnchor anchor;
    anchor.show({"/tmp/a"});  // no anchor view yet
    QObject view;
    anchor.view = &view;
    anchor.show({});
    anchor.present({"/tmp/a"});
    EXPECT_FALSE(platform::ShareService::available());
}
