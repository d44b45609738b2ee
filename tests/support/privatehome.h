// SPDX-License-Identifier: GPL-3.0-or-later
// Points the user defaults, the XDG folders and the base folder of a test
// program into a private folder, and asks for the texts in their source
// language (the texts under test are the source texts).
#pragma once

#include <QByteArray>
#include <QString>

inline void usePrivateHome(const QString& root) {
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("BRINDLEX_HOME", (root + "/base").toUtf8());
    qputenv("LANGUAGE", "zh_CN");
}
