// SPDX-License-Identifier: GPL-3.0-or-later
// Compressing items into a zip archive and unpacking zip, tar (plain or
// compressed) and single-file gzip archives with the system's tools, found
// on PATH: zip, bsdtar (libarchive) and gzip.
//
// Invariants:
//  - the tool always writes into one hidden item beside the result, a
//    ".bx-zip-…" or ".bx-extract-…" folder (a ".bx-extract-…" file for
//    gzip); the result gets its final, free name ("base 2.ext" when taken)
//    only after the tool succeeded, by a rename that never replaces; every
//    failure or cancel removes the hidden item again, and the item is
//    recorded in the temporary ledger before it is made, so one left by a
//    killed run is removed at the next start;
//  - a refused member and a full disk are told in our words, not the
//    tool's last line;
//  - unpacking never writes outside its hidden folder: bsdtar refuses
//    members with "..", strips a leading "/", and refuses to write through a
//    symbolic link (one an earlier member made included); a refused member
//    fails the whole run and nothing is kept;
//  - unpacked items never keep the owner the archive records (as root too).
// The work runs on a file task's worker thread and blocks it while the tool
// runs; the task's cancel flag stops the tool (platform/spawn.h).
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"

namespace brindlex::FileOps {

enum class ArchiveKind { zip, tar, gzipFile };

struct ArchiveName {
    ArchiveKind kind = ArchiveKind::zip;
    QByteArray baseName;  // the file's name without the suffix, case kept
    QByteArray suffix;    // the matched suffix, lower case, without its dot ("tar.gz")
};

// By the file's name: ".tar.gz", ".tar.bz2", ".tar.xz", ".tgz", ".tbz2",
// ".tbz", ".txz", ".tar" (tar), ".zip" (zip), ".gz" (gzip), tried in that
// order, letter case ignored; the name must be longer than the suffix.
std::optional<ArchiveName> archiveKind(const QByteArray& path);

// The items (all in one folder) zipped into "<name>.zip" for one item,
// "归档.zip" for several; the new archive's path.
OpResult<QByteArray> compressItems(const std::vector<QByteArray>& items, FileTaskControl* control);
// The archive unpacked beside it: a folder named after it holding its
// top-level entries (zip, tar), or the decompressed file (gzip).
OpResult<QByteArray> extractArchive(const QByteArray& archive, FileTaskControl* control);

// Why compressing (or unpacking) cannot run here: the text naming the tool
// that is missing and its package; none when the tools are installed.
std::optional<QString> archiveToolProblem(bool extracting);

}  // namespace brindlex::FileOps
