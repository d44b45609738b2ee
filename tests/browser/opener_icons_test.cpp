// SPDX-License-Identifier: GPL-3.0-or-later
// Opening with the default application through a stand-in xdg-open on PATH,
// and the icon-cache keys.
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "browser/iconkeys.h"
#include "helpers.h"
#include "platform/opener.h"

using namespace brindlex;
using namespace testing_support;
using namespace std::chrono_literals;

TEST(Opener, HandsThePathToXdgOpenAsOneArgument) {
    TempDir dir;
    const auto bin = dir / "bin";
    std::filesystem::create_directory(bin);
    const auto log = dir / "log";
    {
        std::ofstream shim(bin / "xdg-open");
        shim << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.native() << "'; done\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.native()) + ":" + oldPath);
    const auto file = dir / "a file; $(touch pwned).txt";
    writeFile(file, "x");
    const bool handed = platform::openWithDefault(bytesOf(file));
    qputenv("PATH", oldPath);
    ASSERT_TRUE(handed);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(log); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return readFile(log).find('\n') != std::string::npos; }, 2s));
    const std::string got = readFile(log);
    EXPECT_NE(got.find("a file; $(touch pwned).txt"), std::string::npos) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1) << "one argument: " << got;
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(platform::openWithDefault("relative/path"));
}

TEST(IconKeys, KeysAndPathIcons) {
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const QList<QByteArray> volumes = {"/", "/mnt/usb"};
    EXPECT_TRUE(needsPathIcon(home, home, volumes));
    EXPECT_TRUE(needsPathIcon(home + "/Downloads", home, volumes));
    EXPECT_TRUE(needsPathIcon(home + "/Downloads/", home, volumes));
    EXPECT_FALSE(needsPathIcon(home + "/Downloads/inner", home, volumes));
    EXPECT_FALSE(needsPathIcon(home + "/x/Downloads", home, volumes));
    EXPECT_TRUE(needsPathIcon("/usr", home, volumes));
    EXPECT_FALSE(needsPathIcon("/usr/share", home, volumes));
    EXPECT_TRUE(needsPathIcon("/mnt/usb", home, volumes));
    EXPECT_TRUE(needsPathIcon("/mnt/other", home, {}));
    EXPECT_FALSE(needsPathIcon("/mnt/other/inner", home, {}));

    struct Case {
        const char* url;
        bool folder, package, link, pathIcon;
        const char* key;
    };
    const Case cases[] = {
        {"/d/a.PDF", false, false, false, false, "ext:pdf"},
        {"/d/b.pdf", false, false, false, false, "ext:pdf"},
        {"/d/README", false, false, false, false, "__file__"},
        {"/d/plain", true, false, false, false, "__dir__"},
        {"/d/link", true, false, true, false, "path:/d/link"},
        {"/d/file-link.txt", false, false, true, false, "path:/d/file-link.txt"},
        {"/d/Tool.APP", true, false, false, false, "path:/d/Tool.APP"},
        {"/d/editor.desktop", false, false, false, false, "path:/d/editor.desktop"},
        {"/home/u", true, false, false, true, "path:/home/u"},
        {"/d/x.bundle", true, true, false, false, "pkg:bundle"},
        {"/d/.hidden", false, false, false, false, "__file__"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iconCacheKey(c.url, c.folder, c.package, c.link, c.pathIcon), QString::fromLatin1(c.key)) << c.url;
}
