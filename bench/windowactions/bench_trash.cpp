// SPDX-License-Identifier: GPL-3.0-or-later
// Moving 10k small files (--files N) to the Trash through the window's whole
// pipeline (file task, Trash with its .trashinfo, completion with the undo
// record and the summary) beside `gio trash` given the same files at once
// (goal: ≤ 1.0×). Median of three a side, in turns; the scratch folder's own
// trash is emptied between runs.
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "benchsupport.h"
#include "benchwindow.h"
#include "browserstate/browserstate.h"
#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"
#include "platform/trash.h"
#include "windowactions/trashactions.h"

using namespace brindlex;
namespace fs = std::filesystem;
using benchtools::Clock;

namespace {

std::vector<std::string> makeFiles(const fs::path& folder, std::uint64_t n) {
    fs::create_directories(folder);
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < n; ++i) {
        const fs::path p = folder / ("file-" + std::to_string(i) + ".txt");
        std::ofstream(p) << "x";
        out.push_back(p.string());
    }
    return out;
}

void emptyScratchTrash() {
    platform::emptyTrash(platform::homeTrash());
    ::sync();
}

double throughTheWindow(BrowserState& window, const std::vector<std::string>& files) {
    std::vector<QByteArray> items;
    for (const auto& f : files) items.push_back(QByteArray::fromStdString(f));
    window.setStatus({});
    auto t = Clock::now();
    moveToTrash(window, items);
    benchwindow::waitForTask(window);
    return benchtools::ms(Clock::now() - t);
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    QCoreApplication app(argc, argv);
    const fs::path root = scratch.root();
    const std::uint64_t n = benchtools::argValue(argc, argv, "--files", 10000);
    auto gio = benchtools::onPath("gio");
    BrowserState window;
    UndoJournal journal(root / "trash-journal.jsonl");
    window.undoJournal = &journal;
    std::vector<double> ours, theirs;
    for (int run = 0; run < 3; ++run) {
        auto files = makeFiles(root / "ours", n);
        ::sync();
        ours.push_back(throughTheWindow(window, files));
        emptyScratchTrash();
        if (gio) {
            files = makeFiles(root / "theirs", n);
            ::sync();
            std::vector<std::string> argv{gio->string(), "trash"};
            argv.insert(argv.end(), files.begin(), files.end());
            if (auto peer = benchtools::timeRun(argv)) theirs.push_back(*peer);
            emptyScratchTrash();
        }
    }
    benchtools::reportRatio(("moving " + std::to_string(n) + " files to the Trash").c_str(), benchtools::median(ours),
                            theirs.empty() ? std::nullopt : std::optional<double>(benchtools::median(theirs)),
                            "gio trash", 1.0);
    return 0;
}
