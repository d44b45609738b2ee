// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/companionprograms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef BRINDLEX_INSTALL_BINDIR
// Finds the files that come with the program, starting from the folder of the running executable.
// companionProgram() gives that folder and the compiled-in install folder to
// companionProgramFor(), which makes the choice. This value applies only when the build defines
// none.
#define BRINDLEX_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace brindlex {

namespace {

QByteArray programDir() { return QFile::encodeName(QCoreApplication::applicationDirPath()); }

}  // namespace

QByteArray companionProgramFor(const QByteArray& name, const QByteArray& programDir, const QByteArray& installedBinDir) {
    const QByteArray installed = installedBinDir + "/" + name;
    // A comparison of bytes, without a check that the file exists.
    if (programDir == installedBinDir) return installed;
    const QByteArray beside = programDir + "/" + name;
    if (QFileInfo(QFile::decodeName(beside)).isExecutable()) return beside;
    return installed;
}

QByteArray companionProgram(const QByteArray& name) {
    return companionProgramFor(name, programDir(), BRINDLEX_INSTALL_BINDIR);
}

QByteArray readmePath() {
    // cleanPath() works on the text alone: /usr/local/bin gives
    // /usr/local/share/doc/brindlex/README.md, there or not.
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(programDir()) + "/../share/doc/brindlex/README.md"));
}

}  // namespace brindlex
