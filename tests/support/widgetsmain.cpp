// SPDX-License-Identifier: GPL-3.0-or-later
// One QApplication for a widget test program, on a private home: the user
// defaults, the XDG folders and the base folder point into a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "privatehome.h"

int main(int argc, char** argv) {
    QTemporaryDir root;
    usePrivateHome(root.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
