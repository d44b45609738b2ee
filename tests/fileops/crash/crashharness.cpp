// SPDX-License-Identifier: GPL-3.0-or-later
#include "crashharness.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "fileops/primitives.h"
#include "fileops/templedger.h"
#include "fileops/undojournal.h"
#include "platform/trash.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace crashharness {

namespace {

// Each round writes files with known contents, lets a child process work on them, kills it and
// then searches the disk for every content again. writeFile and tree note a hash for each file in
// an Originals, contentsBelow gathers the hashes present later, and run compares the two. A second
// half does the same with an undo run, on files and a journal that this process prepares. The seed
// fixes layout, contents and delays, but not the exact step at which the kill lands.
struct Originals {
    std::set<std::size_t> hashes;
    std::vector<std::pair<std::string, std::size_t>> files;  // name for the report, hash
};

// The first line of the content holds seed and path, so no two files of a round are equal and a
// surviving file cannot hide the loss of another, even when no random bytes follow.
void writeFile(const fs::path& p, std::mt19937& rng, unsigned seed, Originals& o) {
    std::uniform_int_distribution<int> size(0, 100);
    int pick = size(rng);
    // pick runs from 0 to 100 inclusive: 10 gives 20000 bytes, 69 gives 138000, 70 to 94 give
    // 400000 and 95 upwards 3000000. The large files keep a copy busy longer, so a kill can land
    // inside one.
    std::size_t n = pick < 70 ? static_cast<std::size_t>(pick) * 2000 : pick < 95 ? 400000 : 3000000;
    std::string content = "seed " + std::to_string(seed) + " " + p.string() + "\n";
    content.reserve(content.size() + n);
    for (std::size_t i = 0; i < n; ++i) content += static_cast<char>('a' + (rng() % 26));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any child can read it.
    std::ofstream(p, std::ios::binary) << content;
    std::size_t h = std::hash<std::string>{}(content);
    o.hashes.insert(h);
    o.files.emplace_back(p.string(), h);
}

// Parents are drawn from the folders made so far, with the root in the list from the start, so the
// modulo is never by zero and each parent exists. The index in the names keeps them unique.
void tree(const fs::path& root, int files, std::mt19937& rng, unsigned seed, Originals& o) {
    fs::create_directories(root);
    std::vector<fs::path> folders{root};
    for (int i = 0; i < files; ++i) {
        if (rng() % 4 == 0) {
            fs::path sub = folders[rng() % folders.size()] / ("d" + std::to_string(i));
            fs::create_directory(sub);
            folders.push_back(sub);
        }
        writeFile(folders[rng() % folders.size()] / ("f" + std::to_string(i)), rng, seed, o);
    }
}

// Adds to out without clearing it, so calls for several roots build one union. A root that does
// not exist adds nothing.
void contentsBelow(const fs::path& root, std::set<std::size_t>& out) {
    std::error_code ec;
    if (!fs::exists(root, ec)) return;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // is_regular_file follows links, so links are excluded separately: a link to an original
        // is not a copy of its content.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) out.insert(std::hash<std::string>{}(testfiles::slurp(it->path())));
    }
}

}  // namespace

Report run(const Options& opt) {
    Report report;
    for (int r = 0; r < opt.rounds; ++r) {
        // Round r uses seed + r, so a problem reported for seed 7 can be repeated with seed 7 and
        // a single round, given the same folders and options.
        const unsigned seed = opt.seed + static_cast<unsigned>(r);
        std::mt19937 rng(seed);
        fs::path disk = opt.disk / ("round-" + std::to_string(seed));
        fs::path shm = opt.shm / ("round-" + std::to_string(seed));
        fs::remove_all(disk);
        fs::remove_all(shm);
        Originals o;
        tree(disk / "src" / "tree", opt.filesPerTree, rng, seed, o);
        fs::create_directories(disk / "copydst");
        for (const char* d : {"rs", "rd", "xd", "mvd"}) fs::create_directories(disk / d);
        fs::create_directories(shm / "xs");
        // Equal names in rs and rd make the child's move meet a conflict and replace. Both
        // contents are recorded, so the replaced file has to survive as well as the one replacing
        // it.
        for (int i = 0; i < 6; ++i) {
            writeFile(disk / "rs" / ("r" + std::to_string(i)), rng, seed, o);
            writeFile(disk / "rd" / ("r" + std::to_string(i)), rng, seed, o);
        }
        for (int i = 0; i < 4; ++i) {
            writeFile(shm / "xs" / ("x" + std::to_string(i)), rng, seed, o);
            writeFile(disk / "xd" / ("x" + std::to_string(i)), rng, seed, o);
        }
        tree(shm / "mv" / "tree", opt.filesPerTree / 2, rng, seed, o);

        // The + 1 makes the maximum itself possible: 40000 gives 0 to 40000. maxDelayUs must not
        // be negative, as -1 would divide by zero.
        int delay = static_cast<int>(rng() % static_cast<unsigned>(opt.maxDelayUs + 1));
        pid_t child = ::fork();
        if (child == 0) {
            ::execl(CRASH_CHILD, CRASH_CHILD, disk.c_str(), shm.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::usleep(static_cast<useconds_t>(delay));
        // With WNOHANG, 0 means the child has not ended yet. This has to be asked before the kill,
        // or a child that had finished could not be told from one stopped midway.
        bool running = ::waitpid(child, nullptr, WNOHANG) == 0;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (running) ++report.killedMidway;

        // Recovery starts only after the child has been waited for, so nothing else from this
        // round is still changing the files, and before the scan, which judges the state a user
        // would find after the next launch.
        auto lists = brindlex::TempLedger::prepareRecovery();
        brindlex::TempLedger::restore(lists, brindlex::RecoveryChoice::restore);

        std::set<std::size_t> found;
        contentsBelow(disk, found);
        contentsBelow(shm, found);
        // Replaced files may be in the Trash of either volume, so all existing ones count as
        // places where a content may be found.
        for (const auto& t : platform::existingTrashes()) contentsBelow(t.files(), found);
        for (const auto& [name, h] : o.files)
            if (!found.count(h))
                report.problems.push_back("seed " + std::to_string(seed) + " (killed after " + std::to_string(delay) +
                                          " us): lost " + name);
        // A ledger entry alone is no problem; it is one only if its temporary file still exists
        // after the restore.
        for (const auto& e : brindlex::TempLedger::entries())
            if (fs::exists(fs::path(e.temp.toStdString())))
                report.problems.push_back("seed " + std::to_string(seed) + ": still parked " + e.temp.toStdString());
        // Only the home Trash is emptied, and with everything in it, including items that were
        // there before the run.
        for (const auto& t : platform::existingTrashes())
            if (t.isHome()) platform::emptyTrash(t);
        fs::remove_all(disk);
        fs::remove_all(shm);

        // An undo run killed at a random moment: files this process moved
        // across volumes go back, one copy and removal at a time.
        Originals u;
        fs::create_directories(disk / "uv");
        fs::create_directories(shm / "uo");
        std::vector<std::pair<QByteArray, QByteArray>> pairs;
        for (int i = 0; i < 6; ++i) {
            fs::path from = disk / "uv" / ("u" + std::to_string(i)), to = shm / "uo" / ("u" + std::to_string(i));
            writeFile(from, rng, seed, u);
            if (!brindlex::FileOps::relocateItem(QByteArray::fromStdString(from.string()),
                                                 QByteArray::fromStdString(to.string()), nullptr))
                report.problems.push_back("seed " + std::to_string(seed) + ": could not set up the undo run");
            pairs.emplace_back(QByteArray::fromStdString(from.string()), QByteArray::fromStdString(to.string()));
        }
        const fs::path journalFile = disk / "undo-journal.jsonl";
        brindlex::UndoJournal journal(journalFile);
        // The journal must be on file before the fork, because the undoing child gets only its
        // path and reads the newest entry from there.
        journal.record(QStringLiteral("移动"), brindlex::UndoKind::move, pairs, std::nullopt, std::nullopt, {});
        int undoDelay = static_cast<int>(rng() % static_cast<unsigned>(opt.maxDelayUs + 1));
        pid_t undoer = ::fork();
        if (undoer == 0) {
            ::execl(CRASH_CHILD, CRASH_CHILD, "--undo", journalFile.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::usleep(static_cast<useconds_t>(undoDelay));
        if (::waitpid(undoer, nullptr, WNOHANG) == 0) ++report.killedMidway;
        ::kill(undoer, SIGKILL);
        ::waitpid(undoer, nullptr, 0);
        // No recovery runs before this scan and the Trash is not searched, so each content must
        // still lie somewhere below the two round folders.
        std::set<std::size_t> back;
        contentsBelow(disk, back);
        contentsBelow(shm, back);
        for (const auto& [name, h] : u.files)
            if (!back.count(h))
                report.problems.push_back("seed " + std::to_string(seed) + " (undo killed after " +
                                          std::to_string(undoDelay) + " us): lost " + name);
        // A new UndoJournal reads the file afresh, which shows what the kill left on disk and not
        // what the object above remembers.
        if (brindlex::UndoJournal(journalFile).readAllEntries().empty())
            report.problems.push_back("seed " + std::to_string(seed) + ": the undo journal became unreadable");
        fs::remove_all(disk);
        fs::remove_all(shm);
        ++report.rounds;
    }
    return report;
}

}  // namespace crashharness
