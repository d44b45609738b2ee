// SPDX-License-Identifier: GPL-3.0-or-later
// Opening with the default application through a stand-in xdg-open on PATH,
// the icon-cache keys, and the icons by kind from a small theme of the test's
// own (and from no theme at all).
#include <fstream>
#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>

#include "browser/iconkeys.h"
#include "helpers.h"
#include "platform/opener.h"

using namespace brindlex;
using namespace testing_support;
using namespace std::chrono_literals;

// Opens `file` with a stand-in xdg-open first on PATH, which writes its
// arguments, one a line, to `dir`/log; what it wrote, or nothing when the
// opener was not handed the file.
std::optional<std::string> openThroughStandIn(const std::filesystem::path& dir, const std::filesystem::path& file) {
    const auto bin = dir / "bin";
    std::filesystem::create_directory(bin);
    const auto log = dir / "log";
    {
        std::ofstream shim(bin / "xdg-open");
        shim << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.native() << ".part' && mv '"
             << log.native() << ".part' '" << log.native() << "'\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.native()) + ":" + oldPath);
    const bool handed = platform::openWithDefault(bytesOf(file));
    qputenv("PATH", oldPath);
    if (!handed || !waitUntil([&] { return std::filesystem::exists(log); }, 5s)) return std::nullopt;
    return readFile(log);
}

TEST(Opener, HandsThePathToXdgOpenAsOneArgument) {
    TempDir dir;
    const auto file = dir / "a file; $(touch pwned).txt";
    writeFile(file, "x");
    const auto got = openThroughStandIn(dir.path(), file);
    ASSERT_TRUE(got);
    // The path itself (xdg-open run by us) or its URI (through the desktop).
    const std::string uri = platform::urlToOpen(bytesOf(file)).toEncoded().toStdString();
    EXPECT_TRUE(*got == file.native() + "\n" || *got == uri + "\n") << *got;
    EXPECT_EQ(std::count(got->begin(), got->end(), '\n'), 1) << "one argument: " << *got;
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(platform::openWithDefault("relative/path"));
}

// A name that is not UTF-8 reaches the opener as its bytes: the desktop gets
// a file URI escaped from them, xdg-open the path itself; never the name
// with a replacement character.
TEST(Opener, ANameThatIsNotUtf8IsHandedOnAsItsBytes) {
    struct Case {
        QByteArray path, uri;
    } cases[] = {
        {"/tmp/caf\xe9.txt", "file:///tmp/caf%E9.txt"},
        {"/tmp/na\xefve/\xff x", "file:///tmp/na%EFve/%FF%20x"},
        {"/tmp/报告 100%.txt", "file:///tmp/%E6%8A%A5%E5%91%8A%20100%25.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::urlToOpen(c.path).toEncoded(), c.uri) << c.path.toStdString();

    TempDir dir;
    const auto file = dir / "caf\xe9.txt";
    writeFile(file, "x");
    const auto got = openThroughStandIn(dir.path(), file);
    ASSERT_TRUE(got);
    const std::string asPath = file.native() + "\n";
    const std::string asUri = platform::urlToOpen(bytesOf(file)).toEncoded().toStdString() + "\n";
    EXPECT_TRUE(*got == asPath || *got == asUri) << *got;
    EXPECT_EQ(got->find("%EF%BF%BD"), std::string::npos) << *got;
}

// A folder user-dirs.dirs names has its own icon, and an edit of that file
// moves it at the next question.
TEST(IconKeys, TheUserFoldersFollowAnEditedUserDirsFile) {
    TempDir config;
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const char* was = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> old = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    struct Case {
        const char* file;  // what user-dirs.dirs says; null: no file
        const char* shown;
        const char* plain;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/\xe6\x96\x87\xe7\xa8\xbf\"\n", "/\xe6\x96\x87\xe7\xa8\xbf", "/Papers"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/Papers", "/\xe6\x96\x87\xe7\xa8\xbf"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Poster\"\n", "/Poster", "/Papers"},  // as long as before, the same second
        {nullptr, "/Documents", "/Poster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.file) writeFile(config / "user-dirs.dirs", c.file);
        else std::filesystem::remove(config / "user-dirs.dirs");
        EXPECT_TRUE(needsPathIcon(home + c.shown, home, {}));
        EXPECT_FALSE(needsPathIcon(home + c.plain + "/inner", home, {}));
        EXPECT_FALSE(needsPathIcon(home + c.plain, home, {}));
    }
    if (old) ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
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

TEST(IconKeys, KindIconsFallBackThroughTheTheme) {
    TempDir dir;
    const auto theme = dir / "icons" / "bxtest";
    std::filesystem::create_directories(theme / "16x16");
    writeFile(theme / "index.theme", "[Icon Theme]\nName=bxtest\nDirectories=16x16\n\n[16x16]\nSize=16\nType=Fixed\n");
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(Qt::blue);
    for (const char* name : {"folder", "text-x-generic", "image-x-generic", "application-pdf", "user-home", "bx-special"})
        ASSERT_TRUE(square.save(QString::fromStdString((theme / "16x16" / (std::string(name) + ".png")).native())));
    const auto ownPicture = dir / "own.png";
    ASSERT_TRUE(square.save(QString::fromStdString(ownPicture.native())));
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString((dir / "icons").native())});
    QIcon::setThemeName(QStringLiteral("bxtest"));

    struct Case {
        const char* name;
        bool folder;
        const char* preferred;
        const char* icon;  // the theme icon given
    };
    const Case cases[] = {
        {"report.pdf", false, "", "application-pdf"},
        {"photo.webp", false, "", "image-x-generic"},  // no icon of its own: the generic one
        {"data.no-such-ext", false, "", "text-x-generic"},
        {"README", false, "", "text-x-generic"},
        {"plain", true, "", "folder"},
        {"report.pdf", false, "bx-special", "bx-special"},
        {"report.pdf", false, "bx-missing", "application-pdf"},
        {"Downloads", true, "bx-missing", "folder"},
    };
    for (const Case& c : cases) {
        const QIcon icon = kindIcon(QString::fromUtf8(c.name), c.folder, QString::fromUtf8(c.preferred));
        EXPECT_EQ(icon.name(), QString::fromUtf8(c.icon)) << c.name << " " << c.preferred;
    }
    // A desktop entry's icon may be a picture's path.
    EXPECT_FALSE(kindIcon(QStringLiteral("tool.desktop"), false, QString::fromStdString(ownPicture.native())).isNull());
    // Path keys take the folder's own icon; the others go by kind.
    const QByteArray home = QFile::encodeName(QDir::homePath());
    EXPECT_EQ(makeIcon(iconCacheKey(home, true, false, false, true), home, true).name(), QStringLiteral("user-home"));
    EXPECT_EQ(makeIcon(QStringLiteral("ext:webp"), "/d/photo.webp", false).name(), QStringLiteral("image-x-generic"));

    // Without any icon theme: a drawn folder or page, never a null icon.
    QIcon::setThemeSearchPaths({QString::fromStdString((dir / "nothing").native())});
    QIcon::setThemeName(QStringLiteral("bx-none"));
    for (bool folder : {false, true}) {
        const QIcon icon = kindIcon(QStringLiteral("report.pdf"), folder);
        EXPECT_FALSE(icon.pixmap(32, 32).isNull()) << folder;
        EXPECT_TRUE(icon.name().isEmpty()) << folder << ": not the last theme's " << icon.name().toStdString();
    }
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
}

// The type behind a name's icon, and its name, are the type database's answer for that name,
// also where names share their ending but the globs tell them apart, and a
// folder of names that differ only before their first dot asks it once.
TEST(IconKeys, TypeIconNamesAreTheDatabasesAndAskedOncePerEnding) {
    const QMimeDatabase db;
    const QString names[] = {
        // Names that only share an ending come first: the memo must not
        // answer for the later ones.
        "x.am", "x.md", "x.txt", "x.vdr", "x.out.123", "x.1", "x.xml", "b.gz", "a.tar.gz", "c.tar.gz", "x.c", "x.C", "Makefile", "makefile", "Makefile.am", "my.Makefile.am",
        "README", "README.md", "readme.txt", "notes.md", "core", "x.core", "CMakeLists.txt", "a.CMakeLists.txt",
        "123.vdr", "12a.vdr", "libx.so.1", "libx.so.1.2", "pom.xml", "a.pom.xml", "file~", "a.b~", "a.b~.txt",
        ".bashrc", "noext", "名字.txt", "REPORT.PDF", "report.pdf", "file.", "callgrind.out.123", "x.callgrind.out",
        QFile::decodeName("\xff\xfe.txt"), QString::fromUtf8("\xf0\x9f\x98\x80.txt"), "ChangeLog", "ChangeLog.txt",
    };
    // Past the first names of a run, which are looked up one by one.
    for (int i = 0; i < 70; ++i) typeIconNamesFor(QStringLiteral("warm-up-%1.bin").arg(i));
    for (int pass = 0; pass < 2; ++pass)  // the second from what the first kept
        for (const QString& name : names) {
            const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
            EXPECT_EQ(typeIconNamesFor(name).join(' ').toStdString(),
                      QStringList({type.iconName(), type.genericIconName()}).join(' ').toStdString())
                << name.toStdString() << " pass " << pass;
            EXPECT_EQ(typeNameFor(name).toStdString(), type.name().toStdString())
                << name.toStdString() << " pass " << pass;
        }
    const int before = kindIconTypeLookups();
    for (int i = 0; i < 200; ++i) kindIcon(QStringLiteral("file-%1.odt").arg(i, 6, 10, QChar('0')), false);
    EXPECT_EQ(kindIconTypeLookups() - before, 1);
}
