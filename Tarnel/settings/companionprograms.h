// SPDX-License-Identifier: GPL-3.0-or-later
// Where the programs that come with Brindlex are: `bx`, `brindlex-mcp` and
// the README. Installed, the places `make install` gave them (fixed when
// the build was set up); run from a build tree, the ones built beside the
// running program, so that what the settings show always exists.
#pragma once

#include <QByteArray>

namespace brindlex {

// The path of the companion program `name` for this program.
QByteArray companionProgram(const QByteArray& name);
// The rule itself: installed when the program runs from `installedBinDir`,
// else the one beside it when it is there, else the installed one.
QByteArray companionProgramFor(const QByteArray& name, const QByteArray& programDir, const QByteArray& installedBinDir);
// The README: share/doc/brindlex beside the program's bin folder.
QByteArray readmePath();

}  // namespace brindlex
