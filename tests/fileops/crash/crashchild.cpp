// SPDX-License-Identifier: GPL-3.0-or-later
// The child of the crash harness: runs, on the layout the parent generated
// below DISK/ROUND and SHM/ROUND, a copy of a tree, replaces on one volume
// and across volumes, and a move across volumes, until it is killed.
// With --undo it undoes the newest entry of the given undo journal instead.
//   fileops_crash_child DISKROUND SHMROUND
//   fileops_crash_child --undo JOURNAL
#include <cstring>
#include <filesystem>
#include <vector>

#include "fileops/executor.h"
#include "fileops/undorun.h"

using namespace brindlex;
using namespace brindlex::FileOps;
namespace fs = std::filesystem;

namespace {

QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

std::vector<fs::path> children(const fs::path& folder) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--undo") == 0) {
        UndoJournal journal{fs::path(argv[2])};
        auto record = journal.peekUndoable();
        if (!record) return 3;
        auto control = FileTaskControl::make();
        finishUndo(journal, *record, performUndo(*record, journal.trashAction, *control));
        return 0;
    }
    if (argc != 3) return 2;
    fs::path disk = argv[1], shm = argv[2];
    TransferState copy(TransferMode::copy);
    executeTransfer({b(disk / "src" / "tree"), b(disk / "copydst" / "tree"), false}, copy);

    ConflictResolution replaceAll;
    replaceAll.applyAll = ConflictChoice::replace;
    TransferState same(TransferMode::move, FileTaskControl::make(), replaceAll);
    for (const auto& f : children(disk / "rs")) executeTransfer({b(f), b(disk / "rd" / f.filename()), false}, same);

    TransferState across(TransferMode::move, FileTaskControl::make(), replaceAll);
    for (const auto& f : children(shm / "xs")) executeTransfer({b(f), b(disk / "xd" / f.filename()), false}, across);

    TransferState move(TransferMode::move);
    executeTransfer({b(shm / "mv" / "tree"), b(disk / "mvd" / "tree"), false}, move);
    return 0;
}
