// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the folder-size walk side by side with its peers in one run:
//  - a generated tree of 100,000 files (a few hundred folders, many sizes)
//    and /usr, each measured by walkFolder, by `du -s -x` and by the sum of
//    `find DIR -xdev ! -type d -printf '%s\n'` (goal: the walk takes at most
//    1.0 times as long as du);
//  - two walks at once (two threads, like the gate's two places) against two
//    `du -s -x` at once.
// Each figure is the median of several warm runs.
// Usage: bench_foldersize [--dir DIR] [--keep] [files] [runs]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benchsupport.h"
#include "browser/foldersize.h"

using namespace brindlex;
using benchtools::Clock;
using benchtools::median;
using benchtools::ms;
namespace fs = std::filesystem;

namespace {

void makeTree(const fs::path& root, int files) {
    fs::create_directories(root);
    const int perFolder = 250;
    std::string buffer(64 * 1024, 'x');
    for (int i = 0; i < files; ++i) {
        const fs::path dir = root / ("d" + std::to_string(i / perFolder / 20)) / ("e" + std::to_string(i / perFolder));
        if (i % perFolder == 0) fs::create_directories(dir);
        std::ofstream out(dir / ("f" + std::to_string(i)), std::ios::binary);
        out.write(buffer.data(), static_cast<std::streamsize>((i * 7919) % 9000));
    }
}

double timeWalk(const fs::path& dir, int runs) {
    std::vector<double> t;
    walkFolder(QByteArray::fromStdString(dir.native()));
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        walkFolder(QByteArray::fromStdString(dir.native()));
        t.push_back(ms(Clock::now() - start));
    }
    return median(t);
}

double timeTwoWalks(const fs::path& dir, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        std::thread a([&] { walkFolder(QByteArray::fromStdString(dir.native())); });
        std::thread b([&] { walkFolder(QByteArray::fromStdString(dir.native())); });
        a.join();
        b.join();
        t.push_back(ms(Clock::now() - start));
    }
    return median(t);
}

double timeShell(const std::string& command, int runs) {
    std::vector<double> t;
    std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        std::system(("(" + command + ") >/dev/null 2>&1").c_str());
        t.push_back(ms(Clock::now() - start));
    }
    return median(t);
}

void row(const char* what, double ours, double du, double find) {
    std::printf("%-28s walk %9.1f ms   du -s %9.1f ms (%s x)   find -printf %9.1f ms (%s x)\n", what, ours, du,
                benchtools::fixed(ours / du).c_str(), find, benchtools::fixed(ours / find).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-' && std::isdigit(static_cast<unsigned char>(argv[i][0]))) numbers.push_back(std::atoi(argv[i]));
    const int files = numbers.size() > 0 ? numbers[0] : 100000;
    const int runs = numbers.size() > 1 ? numbers[1] : 5;
    const fs::path tree = scratch.root() / "tree";
    std::printf("folder sizes: generating %d files...\n", files);
    makeTree(tree, files);

    for (const fs::path& dir : {tree, fs::path("/usr")}) {
        const std::string q = "'" + dir.native() + "'";
        const double ours = timeWalk(dir, runs);
        const double du = timeShell("du -s -x " + q, runs);
        const double find = timeShell("find " + q + " -xdev ! -type d -printf '%s\\n' | awk '{s+=$1} END {print s}'", runs);
        row(dir == tree ? "generated tree" : "/usr", ours, du, find);
        const double two = timeTwoWalks(dir, runs);
        const double twoDu = timeShell("du -s -x " + q + " & du -s -x " + q + " & wait", runs);
        std::printf("%-28s two walks %9.1f ms   two du %9.1f ms (%s x)\n", "  at once", two, twoDu,
                    benchtools::fixed(two / twoDu).c_str());
    }
    std::printf("goal: walk <= 1.0 x du -s\n");
    return 0;
}
