// SPDX-License-Identifier: GPL-3.0-or-later
// Typed-location completions in a folder of 100k entries (half folders, half
// files), against bash's `compgen -f` on the same prefix, timed by bash's
// own `time` so that starting bash is not counted:
//  - cold: our listing cache empty (a new cache: one listing, filter, sort,
//    eight folders) while the folder's blocks are in the page cache (it was
//    read once beforehand); compgen keeps no cache of its own, so each of its
//    runs is cold in the same sense;
//  - cached, next key: the same folder 50 ms later (the next keystroke at 20
//    keys a second), its listing within its two seconds and, by then, put in
//    name order in the background;
//  - cached, at once: the same folder straight after the cold keystroke,
//    before that order exists;
//  - a broad prefix (every entry matches) and a narrow one; runs of ours and
//    of compgen alternate, so that both see the same load; medians;
//  - typing a name at 20 keys a second: no list of an older text is applied
//    after a newer one, and the last list is the last text's.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include "benchsupport.h"
#include "navigation/pathentry.h"
#include "platform/dirnames.h"

using namespace brindlex;
using namespace benchtools;

namespace {

std::optional<double> compgenMs(const fs::path& dir, const std::string& prefix) {
    const std::string script = "cd '" + dir.string() + "' && TIMEFORMAT=%3R; { time compgen -f '" + prefix +
                               "' >/dev/null; } 2>&1";
    const std::string command = "bash -c \"" + script + "\"";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    char buffer[128] = {};
    const bool got = std::fgets(buffer, sizeof buffer, p) != nullptr;
    if (::pclose(p) != 0 || !got) return std::nullopt;
    return std::stod(buffer) * 1000.0;
}

double completionMs(const QByteArray& dir, const QString& text, DirectoryNameCache& cache) {
    const auto start = Clock::now();
    const auto result = pathCompletions(text, dir, std::nullopt, false, PathEntryModel::completionLimit, cache);
    const double took = ms(Clock::now() - start);
    if (result.isEmpty()) std::fprintf(stderr, "no completions for %s\n", qPrintable(text));
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Scratch scratch(argc, argv);
    const int entries = int(argValue(argc, argv, "--entries", 100000));
    const fs::path dir = scratch.root() / "big";
    fs::create_directories(dir);
    for (int i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d", i);
        const fs::path p = dir / name;
        if (i % 2 == 0)
            ::mkdir(p.c_str(), 0755);
        else if (FILE* f = std::fopen(p.c_str(), "w"))
            std::fclose(f);
    }
    const QByteArray d = QFile::encodeName(QString::fromStdString(dir.string()));
    std::printf("bench_navigation: %d entries; cold = our cache empty, page cache warm (as for compgen)\n", entries);
    {
        // Brings the folder's blocks into the page cache for both sides.
        platform::FolderNames warm;
        platform::readFolderNamesOnePass(d.constData(), false, warm);
    }

    const int runs = int(argValue(argc, argv, "--runs", 7));
    for (const auto& [label, prefix] : {std::pair{"broad", std::string("f")}, std::pair{"narrow", std::string("f0123")}}) {
        const QString text = QString::fromStdString(prefix);
        std::vector<double> cold, atOnce, nextKey, peer;
        for (int run = 0; run < runs; ++run) {
            if (auto t = compgenMs(dir, prefix)) peer.push_back(*t);
            navigationPool().waitForDone();  // nothing of the previous run still working
            DirectoryNameCache cache;
            cold.push_back(completionMs(d, text, cache));
            atOnce.push_back(completionMs(d, text, cache));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            nextKey.push_back(completionMs(d, text, cache));
        }
        const std::optional<double> peerMs = peer.empty() ? std::nullopt : std::optional(median(peer));
        reportRatio((std::string("cold, ") + label).c_str(), median(cold), peerMs, "compgen -f", 1.0);
        reportRatio((std::string("cached, next key, ") + label).c_str(), median(nextKey), peerMs, "compgen -f", 0.3);
        reportRatio((std::string("cached, at once, ") + label).c_str(), median(atOnce), peerMs, "compgen -f", 0.3);
    }
    navigationPool().waitForDone();

    // Typing "f01234" at 20 keys a second.
    PathEntryModel model("", d, false);
    long long lastApplied = -1;
    int staleApplies = 0;
    QString lastText;
    QObject::connect(&model, &PathEntryModel::candidatesChanged, [&] {
        const long long gen = model.generation();
        if (gen < lastApplied) ++staleApplies;
        lastApplied = gen;
        lastText = model.text();
    });
    const QString typed = QStringLiteral("f01234");
    int key = 0;
    QTimer typing;
    typing.setInterval(50);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        if (key >= typed.size()) {
            typing.stop();
            QTimer::singleShot(2000, &app, &QCoreApplication::quit);
            return;
        }
        model.setText(typed.left(++key));
        model.refreshCompletions();
    });
    typing.start();
    app.exec();
    navigationPool().waitForDone();
    const bool finalOk = !model.candidates().isEmpty() && model.candidates().first().name.startsWith(typed);
    std::printf("typing at 20 keys/s: %d stale lists applied, last list %s\n", staleApplies,
                finalOk ? "matches the last text" : "DOES NOT match the last text");
    return staleApplies == 0 && finalOk ? 0 : 1;
}
