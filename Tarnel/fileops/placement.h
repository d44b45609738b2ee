// SPDX-License-Identifier: GPL-3.0-or-later
// Exclusive placement and free names: an item reaches a name only by a
// rename that fails when the name is taken, and the name is first chosen
// free in its folder. No state, any thread; a free name is free only at the
// moment of the test, and the exclusive rename settles a later race.
#pragma once

#include <set>
#include <utility>

#include <QByteArray>

#include "fileops/records.h"

namespace brindlex {

// renameat2(RENAME_NOREPLACE), emulated where the file system cannot; EXDEV
// across volumes. The item stays where it was on failure.
OpStatus renameExclusive(const QByteArray& from, const QByteArray& to);
// The same call: on Linux the ACL is an attribute of the inode and travels
// with every rename.
OpStatus renameKeepingACL(const QByteArray& from, const QByteArray& to);

namespace FileOps {

// The one base/extension split of names (the part after the last dot, when
// that dot is neither first nor last), in bytes.
std::pair<QByteArray, QByteArray> splitName(const QByteArray& name);

// A name the program makes, within NAME_MAX: stem + decoration + "." + ext,
// the stem shortened at a character boundary (platform::fittedName).
QByteArray fittedName(const QByteArray& stem, const QByteArray& decoration, const QByteArray& ext);

// folder + name when free, else "base 2.ext", "base 3.ext", ..., each made
// name within NAME_MAX (the base shortened, the number and extension kept).
QByteArray uniqueURL(const QByteArray& folder, const QByteArray& name);
// The first name that is neither in `avoiding` nor on disk. With a marker,
// every candidate carries it after the base: "base<marker>.ext",
// "base<marker> 2.ext", ...
QByteArray uniqueURL(const QByteArray& folder, const QByteArray& name, const std::set<QByteArray>& avoiding,
                     const QByteArray& marker = {});

// A hidden temporary name in `folder`: ".bx-<word>-<UUID>".
QByteArray hiddenTemporary(const QByteArray& folder, const char* word);

}  // namespace FileOps

// lstat succeeds.
bool itemExists(const QByteArray& path);

}  // namespace brindlex
