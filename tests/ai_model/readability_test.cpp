// SPDX-License-Identifier: GPL-3.0-or-later
// The readability rules over a table of paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QTemporaryDir>

#include "ai/readability.h"

using brindlex::isIgnoredFile;
using brindlex::isIgnoredFolder;

TEST(Readability, FilesAndFolders) {
    struct Case {
        const char* path;
        bool file, folder;
    };
    const Case cases[] = {
        {"/home/u/.DS_Store", true, true},
        {"/home/u/.env", true, true},
        {"/home/u/.gitignore", true, true},
        {"/home/u/p/Makefile", true, false},
        {"/home/u/p/CMakeLists.txt", true, false},
        {"/home/u/p/main.PY", true, false},
        {"/home/u/data.xml", true, false},
        {"/home/u/Cargo.lock", true, false},
        {"/home/u/project/node_modules/pkg/readme.md", true, true},
        {"/home/u/project/node_modules/pkg", true, true},
        {"/home/u/Notes/.private/todo.txt", false, false},
        {"/home/u/Notes/.private", true, true},
        {"/home/u/x/build", true, true},
        {"/home/u/x/Build", false, false},
        {"/home/u/x/Pods", true, true},
        {"/home/u/x/pods", false, false},
        {"/Applications/Preview.app/Contents", false, true},
        {"/home/u/Applications", false, true},
        {"/home/u/MyApp.app/report.pdf", false, true},
        {"/home/u/Photos Library.photoslibrary", true, false},
        {"/home/u/report.pdf", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIgnoredFile(c.path), c.file) << c.path;
        EXPECT_EQ(isIgnoredFolder(c.path), c.folder) << c.path;
    }
}

TEST(Readability, LinuxPaths) {
    struct Case {
        std::string path;
        bool file, folder;
    };
    const Case cases[] = {
        // A dot folder above the item is not the item's own name.
        {"/home/u/.local/share/Trash/files/report.pdf", false, false},
        {"/home/u/.cache/thumbnails/large/a.png", false, false},
        {"/home/u/.config", true, true},
        // The desktop's application folders are lower case: no suffix.
        {"/usr/share/applications/org.gnome.Nautilus.desktop", false, false},
        {"/home/u/.local/share/applications", false, false},
        {"/home/u/Downloads/Setup.AppImage", false, false},
        {"/home/u/Downloads/tool.sh", true, false},
        {"/home/u/src/app/.git/config", true, true},
        {"/home/u/src/app/build/", true, true},  // a trailing slash keeps the folder's name
        {"/home/u/src/app/target/debug/app", true, true},
        {"/home/u/.venv/lib/python3.11/site-packages/x/README.md", true, true},
        // Names are bytes, not always UTF-8.
        {"/home/u/\xff\xfe\xb0.pdf", false, false},
        {"/home/u/\xff/node_modules/x.txt", true, true},
        {"/home/u/\xff" "dir.app", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIgnoredFile(c.path), c.file) << c.path;
        EXPECT_EQ(isIgnoredFolder(c.path), c.folder) << c.path;
    }
}

TEST(Readability, NoFolderIsAPackageOnLinux) {
    // A folder with an extension no list names stays readable: the package
    // flag is never set here.
    QTemporaryDir tmp;
    const std::filesystem::path bundle = tmp.path().toStdString() + "/Report.pages";
    std::filesystem::create_directory(bundle);
    EXPECT_FALSE(isIgnoredFile(bundle));
    EXPECT_FALSE(isIgnoredFolder(bundle));
}
