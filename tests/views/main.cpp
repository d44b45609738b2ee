// SPDX-License-Identifier: GPL-3.0-or-later
// One QApplication for the whole test program, on the offscreen platform and
// a private home.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "privatehome.h"

int main(int argc, char** argv) {
    QTemporaryDir root;
    usePrivateHome(root.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
