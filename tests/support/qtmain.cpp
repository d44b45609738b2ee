// SPDX-License-Identifier: GPL-3.0-or-later
// One QCoreApplication for the whole test program, on a private home: the
// user defaults and the base folder point into a temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "privatehome.h"

int main(int argc, char** argv) {
    QTemporaryDir root;
    usePrivateHome(root.path());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
