// SPDX-License-Identifier: GPL-3.0-or-later
// The readability rules over a table of paths.
#include <gtest/gtest.h>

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
