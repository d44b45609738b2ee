// SPDX-License-Identifier: GPL-3.0-or-later
// One QApplication for the widget tests, on a private base folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    qputenv("BRINDLEX_HOME", (root.path() + "/base").toUtf8());
    qputenv("LANGUAGE", "zh_CN");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
