// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the journal's backward readers on a large journal, side by side
// with `tail -n 30` on the same file: wall time and bytes read (rchar from
// /proc/<pid>/io), printing the ratios. Then applies and undoes a plan of
// 10,000 renames on that journal and shows what its records cost: the
// intent recorded before the first operation is one more append per apply.
//
// Usage: bench_journal [--size-mb N] [--dir DIR] [--runs N] [--keep]
//   --size-mb  size of the generated journal (default 1024, or $BENCH_JOURNAL_MB)
//   --dir      where the journal is made (default the temporary folder)
//   --runs     repetitions; the median is reported (default 7)
//   --keep     leave the generated folder in place
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/json.h"
#include "brindlex/paths.h"
#include "brindlex/registry.h"

using namespace brindlex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a journal in a fresh temporary folder, then times reads near its end: tail as a child
// process, and the two history readers both inside this process and in forked children. Each run
// yields a time and a count of bytes read, taken from the kernel's per-process counters, and the
// medians are set against tail's. The same journal then serves a loop that applies one plan of
// renames, undoes it and appends one more record. BRINDLEX_HOME must point at the temporary folder
// before any journal call, as generation, readers and plan all share it.
struct IoCounters {
    // Counts what read calls returned, page cache included, so it shows how much a reader asked
    // for even when no disk was touched. Pages reached through mmap are not in it.
    unsigned long long rchar = 0;
    unsigned long long readBytes = 0;
};

// Takes "key: value" pairs until extraction fails. A file that cannot be opened gives zeros, which
// look the same as a process that read nothing.
IoCounters readIo(const std::string& procFile) {
    IoCounters io;
    std::ifstream in(procFile);
    std::string key;
    unsigned long long value;
    while (in >> key >> value) {
        if (key == "rchar:") io.rchar = value;
        else if (key == "read_bytes:") io.readBytes = value;
    }
    return io;
}

struct Sample {
    double ms = 0;
    unsigned long long rchar = 0;
};

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper middle
// and does not average: 1, 2, 3, 4 gives v[2], which is 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

unsigned long long medianU(std::vector<unsigned long long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A UUID text from a fast generator: the journal only needs them distinct.
std::string fastUUID(std::mt19937_64& rng) {
    static const char* hex = "0123456789ABCDEF";
    std::uint64_t a = rng(), b = rng();
    // The string starts as 36 hyphens, so the four positions skipped below already hold the right
    // character.
    std::string s(36, '-');
    int k = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        // Each digit uses 4 bits, so the first 16 digits use up all 64 bits of a and the other 16
        // those of b. The switch comes at index 19, after the third hyphen.
        std::uint64_t& src = k < 16 ? a : b;
        s[static_cast<size_t>(i)] = hex[src & 15];
        src >>= 4;
        ++k;
    }
    // Overwrites one random digit with the version digit of a version 4 UUID.
    s[14] = '4';
    return s;
}

// Writes about `bytes` of realistic records; returns the id of the record
// 25 lines before the end (what the application asks about after an undo).
std::string generate(const fs::path& file, unsigned long long bytes, unsigned long long& lines) {
    // The byte count must be above zero: with no record written, recentIds is empty and front()
    // has nothing to return. main raises a size of 0 to 1 MiB for this.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    std::string buffer;
    // Has room beyond the 8 MiB flush mark below, so the line that crosses the mark does not
    // normally make the buffer grow.
    buffer.reserve(9u << 20);
    unsigned long long written = 0;
    std::vector<std::string> recentIds;
    const Date base = *parseDate("2025-01-01T00:00:00Z");
    lines = 0;
    // The constant seed gives the same ids in every run, so journals of one size are comparable
    // between runs.
    std::mt19937_64 rng(20250301);
    // The size is checked before each record, so the file passes the wanted size by less than one
    // record.
    while (written < bytes) {
        Transaction t;
        t.id = fastUUID(rng);
        t.planID = (lines % 3 == 0) ? "tnl-" + fastUUID(rng) : fastUUID(rng);
        t.workspaceID = lines % 2 ? "docs" : "报告-2024";
        t.status = lines % 7 == 0 ? "undone" : "applied";
        t.createdAt = base + std::chrono::seconds(lines);
        // The remainders mix the shapes of records. Record 5 gets 1 + 5 % 3 = 3 operations, the
        // first a mkdir because 5 % 5 is 0, then two moves; it is "applied" and in "docs".
        const int ops = 1 + static_cast<int>(lines % 3);
        for (int i = 0; i < ops; ++i) {
            const std::string n = std::to_string(lines) + "-" + std::to_string(i);
            if (i == 0 && lines % 5 == 0)
                t.operations.push_back({fastUUID(rng), OpKind::mkdir, std::nullopt, "归档/2025/" + n});
            else
                t.operations.push_back({fastUUID(rng), OpKind::move, "下载/发票 " + n + ".pdf", "归档/2025/发票 " + n + ".pdf"});
        }
        std::string line = writeCompact(toJson(t));
        line += '\n';
        buffer += line;
        written += line.size();
        ++lines;
        recentIds.push_back(t.id);
        // Keeps a sliding window of the last 25 ids, so the front is the 25th record from the end,
        // or the first one in a shorter journal.
        if (recentIds.size() > 25) recentIds.erase(recentIds.begin());
        if (buffer.size() >= (8u << 20)) {
            if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
                std::perror("write");
                std::exit(1);
            }
            buffer.clear();
        }
    }
    if (!buffer.empty() && ::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
        std::perror("write");
        std::exit(1);
    }
    ::close(fd);
    return recentIds.front();
}

// Subtracts two snapshots because the process's counters run from its start. The small read that
// takes the first snapshot falls into the difference as well.
template <class F>
Sample inProcess(F&& f) {
    const IoCounters a = readIo("/proc/self/io");
    const auto t0 = Clock::now();
    f();
    const auto t1 = Clock::now();
    const IoCounters b = readIo("/proc/self/io");
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), b.rchar - a.rchar};
}

// Runs `f` in a forked child, so the cost of a process is counted too.
template <class F>
Sample inChild(F&& f) {
    // The clock starts before fork, so process creation and exit are both timed. The child leaves
    // through _exit, which keeps it from printing again any output still buffered in the parent
    // when it forked.
    const auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        f();
        ::_exit(0);
    }
    // WNOWAIT leaves the ended child unreaped, so its /proc entry is still there for readIo. The
    // waitpid after that reaps it; reaping first would lose the counters.
    siginfo_t si{};
    ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT);
    const auto t1 = Clock::now();
    const IoCounters io = readIo("/proc/" + std::to_string(pid) + "/io");
    ::waitpid(pid, nullptr, 0);
    // No subtraction here: a forked child's counters start at zero, so the total is its own.
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), io.rchar};
}

// Same wait, read and reap order as inChild, with exec in the child. Only stdout is silenced, so
// tail's own error messages still show.
Sample tailRun(const fs::path& file) {
    const auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execlp("tail", "tail", "-n", "30", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    siginfo_t si{};
    ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT);
    const auto t1 = Clock::now();
    const IoCounters io = readIo("/proc/" + std::to_string(pid) + "/io");
    ::waitpid(pid, nullptr, 0);
    // 127 means that exec failed. Either way the benchmark stops, as without tail there is nothing
    // to compare with.
    if (si.si_status != 0) {
        std::fprintf(stderr, "tail failed (status %d)\n", si.si_status);
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), io.rchar};
}

struct Summary {
    // A borrowed pointer: the text must outlive the row, as the string literals passed by main do.
    const char* name;
    double ms;
    unsigned long long rchar;
};

// Time and bytes get separate medians, so the two figures in a row can come from different runs.
template <class F>
Summary summarise(const char* name, int runs, F&& sample) {
    std::vector<double> ms;
    std::vector<unsigned long long> bytes;
    for (int i = 0; i < runs; ++i) {
        Sample s = sample();
        ms.push_back(s.ms);
        bytes.push_back(s.rchar);
    }
    return {name, median(ms), medianU(bytes)};
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long sizeMb = 1024;
    if (const char* env = std::getenv("BENCH_JOURNAL_MB")) sizeMb = std::strtoull(env, nullptr, 10);
    fs::path dir = fs::temp_directory_path();
    int runs = 7;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Overrides the environment variable, which was read earlier. An option given last without
        // its value fails the i + 1 test and ends in the usage message.
        if (a == "--size-mb" && i + 1 < argc) sizeMb = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: bench_journal [--size-mb N] [--dir DIR] [--runs N] [--keep]\n");
            return 2;
        }
    }
    if (sizeMb == 0) sizeMb = 1;

    std::string templ = (dir / "bench-journal-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // mkdtemp has replaced the X's in place, so templ now holds the real folder name.
    const fs::path home = templ;
    ::setenv("BRINDLEX_HOME", home.c_str(), 1);
    const fs::path journal = BrindlexPaths::journal();

    std::printf("generating a %llu MiB journal in %s ...\n", sizeMb, home.c_str());
    std::fflush(stdout);
    unsigned long long lines = 0;
    const auto g0 = Clock::now();
    const std::string target = generate(journal, sizeMb << 20, lines);
    const double genS = std::chrono::duration<double>(Clock::now() - g0).count();
    std::printf("%llu records, %llu bytes, made in %.1f s\n\n", lines,
                static_cast<unsigned long long>(fs::file_size(journal)), genS);

    // Warm the page cache for the end of the file equally for everyone.
    (void)tailRun(journal);
    (void)BrindlexCore::recentHistory(30);

    // Cleared by the two lambdas when they run in this process; a forked child changes only its
    // own copy.
    bool ok = true;
    auto recent = [&] {
        auto r = BrindlexCore::recentHistory(30);
        if (!r.ok() || r->size() != 30) ok = false;
    };
    auto latest = [&] {
        auto r = BrindlexCore::latestTransaction(target);
        if (!r.ok() || !r->has_value()) ok = false;
    };

    // The order is fixed: rows[0] is the baseline for the ratios, and rows[1] and rows[2] are the
    // ones the goal is judged on. Braced initialisers run from left to right, so tail is measured
    // first.
    const Summary rows[] = {
        summarise("tail -n 30 (process)", runs, [&] { return tailRun(journal); }),
        summarise("recentHistory(30)", runs, [&] { return inProcess(recent); }),
        summarise("latestTransaction", runs, [&] { return inProcess(latest); }),
        summarise("recentHistory(30) (process)", runs, [&] { return inChild(recent); }),
        summarise("latestTransaction (process)", runs, [&] { return inChild(latest); }),
    };
    if (!ok) {
        std::fprintf(stderr, "a reader returned a wrong result\n");
        return 1;
    }

    const Summary& tail = rows[0];
    std::printf("%-30s %12s %14s %10s %10s\n", "reader", "median ms", "bytes read", "time/tail", "bytes/tail");
    for (const auto& r : rows) {
        std::printf("%-30s %12.3f %14llu %10.2f %10.2f\n", r.name, r.ms, r.rchar, tail.ms > 0 ? r.ms / tail.ms : 0.0,
                    tail.rchar ? static_cast<double>(r.rchar) / static_cast<double>(tail.rchar) : 0.0);
    }
    std::printf("\n(bytes read: rchar of /proc/<pid>/io; tail's figure includes its own start-up reads)\n");
    // Both in-process readers must stay below 1,048,576 bytes. The forked rows are printed for
    // comparison but do not count towards the goal.
    const bool underMiB = rows[1].rchar < (1u << 20) && rows[2].rchar < (1u << 20);
    std::printf("goal: no slower than tail and well under 1 MiB read: %s\n",
                (rows[1].ms <= tail.ms && rows[2].ms <= tail.ms && underMiB) ? "met" : "NOT met");

    // Apply and undo of a large plan on the same journal.
    {
        constexpr int count = 10000;
        const fs::path ws = home / "ws";
        fs::create_directories(ws);
        // Each file holds its own index. The f and g names never overlap, so no rename has to wait
        // for another to free its target.
        for (int i = 0; i < count; ++i) std::ofstream(ws / ("f" + std::to_string(i))) << i;
        auto w = WorkspaceRegistry::shared().add(ws);
        std::vector<BrindlexOperation> ops;
        for (int i = 0; i < count; ++i)
            ops.push_back({newUUID(), OpKind::rename, "f" + std::to_string(i), "g" + std::to_string(i)});
        // A failed registration is passed on as a failed plan, so the one check below covers both
        // steps.
        auto p = w ? BrindlexCore::plan(PlanRequest{1, w->id, ops}) : Result<Plan>(w.error());
        if (!p) {
            std::fprintf(stderr, "planning failed: %s\n", p.error().description().c_str());
            return 1;
        }
        std::vector<double> applyMs, undoMs, appendMs;
        // At most three rounds, so the default of 7 gives 3. Undo brings the f names back, which
        // lets the next round apply the same plan id again.
        for (int r = 0; r < std::min(runs, 3); ++r) {
            auto t0 = Clock::now();
            auto t = BrindlexCore::apply(p->id);
            applyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!t) {
                std::fprintf(stderr, "apply failed: %s\n", t.error().description().c_str());
                return 1;
            }
            t0 = Clock::now();
            auto u = BrindlexCore::undo(t->id);
            undoMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!u) {
                std::fprintf(stderr, "undo failed: %s\n", u.error().description().c_str());
                return 1;
            }
            // What one more record of the transaction costs: the intent.
            Transaction intent = *t;
            // Changes a copy of the applied transaction, so the extra record carries all 10,000
            // operations and costs what a full-sized one does. It is timed apart from apply and
            // undo.
            intent.status = "applying";
            t0 = Clock::now();
            (void)BrindlexCore::record(intent);
            appendMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        // The share printed is one record against a whole apply: 5 ms beside 200 ms shows as 2.5%.
        const double a = median(applyMs), one = median(appendMs);
        std::printf("\n%-30s %12s\n", "plan of 10000 renames", "median ms");
        std::printf("%-30s %12.3f\n%-30s %12.3f\n%-30s %12.3f  (%.1f%% of apply)\n", "apply", a, "undo", median(undoMs),
                    "one record (the intent)", one, a > 0 ? 100.0 * one / a : 0.0);
    }

    if (!keep) fs::remove_all(home);
    else std::printf("kept %s\n", home.c_str());
    // A missed goal is only printed and still ends with status 0; failed steps give 1 and bad
    // arguments 2.
    return 0;
}
