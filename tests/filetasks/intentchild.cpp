// SPDX-License-Identifier: GPL-3.0-or-later
// The child of the interrupted-move test: moves every file of SRC into DST
// as one task does (an intent record first, each item written to it as it
// goes, the entry recorded at the end under the intent's id), until the
// parent kills it. It writes one byte to its standard output once the
// intent is begun.
//   filetasks_intent_child JOURNAL SRC DST
#include <algorithm>
#include <unistd.h>
#include <filesystem>
#include <vector>

#include "fileops/tasks/transfertask.h"
#include "fileops/undointent.h"
#include "fileops/undojournal.h"

using namespace brindlex;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    UndoJournal journal{fs::path(argv[1])};
    const fs::path src = argv[2], dst = argv[3];
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(src)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<TransferEntry> entries;
    for (const fs::path& f : files)
        entries.push_back({QByteArray::fromStdString(f.string()), QByteArray::fromStdString((dst / f.filename()).string()), false});
    auto intent = UndoIntent::begin(journal, QStringLiteral("移动"), UndoKind::move);
    if (!intent) return 3;
    // The parent times its kill from here, past the start-up of the program.
    (void)!::write(STDOUT_FILENO, "r", 1);
    auto control = FileTaskControl::make();
    FileTaskOutcome outcome = runTransferEntries(entries, TransferMode::move, {}, *control, intent.get());
    if (auto compact = compactActions(outcome.actions, UndoKind::move)) {
        std::optional<std::vector<UndoStep>> steps;
        if (!compact->steps.empty()) steps = compact->steps;
        if (!journal.record(QStringLiteral("移动"), compact->kind, compact->pairs, steps, std::nullopt, {}, intent->id()))
            return 4;
    }
    intent->close();
    return 0;
}
