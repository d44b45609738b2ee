// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny program for launch tests: it writes the folder it runs in and then
// its arguments, one a line, to a file (whole, by a rename, so a reader never
// sees half of it); and the reader that waits for that file.
#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace argvrecorder {

inline void writeFile(const QString& path, const QByteArray& body, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(body);
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Writes the recorder as `dir`/record.sh, writing to `out`; its path.
inline QString recorder(const QString& dir, const QString& out) {
    const QString script = dir + "/record.sh";
    writeFile(script,
              ("#!/bin/sh\n{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + out + ".part' && mv '" +
               out + ".part' '" + out + "'\n")
                  .toUtf8(),
              true);
    return script;
}

// What the recorder wrote, as it wrote it, waiting up to 5 s for it.
inline QByteArray recordedBytes(const QString& out) {
    for (int i = 0; i < 250 && !QFile::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return "(nothing recorded)";
    return f.readAll();
}

// The same, one text a line.
inline QStringList recorded(const QString& out) {
    return QString::fromUtf8(recordedBytes(out)).split('\n', Qt::SkipEmptyParts);
}

}  // namespace argvrecorder
