// SPDX-License-Identifier: GPL-3.0-or-later
// bench_watchagent: the watch agent's two times, with the real extraction
// and recogniser and a model that never answers (the invoice is recognised
// by its rules alone), beside what they cannot be shorter than:
//  - a file's arrival (from its write) to its suggestion, median of 20,
//    against 2 s of settling + inotifywait's delivery of its close +
//    extract and recognise alone (goal <= 1.05x);
//  - 200 files at once, until all are suggested, against 2 s + their serial
//    extract-and-recognise time (goal <= 1.0x).
#include <cstdio>
#include <fstream>

#include <QCoreApplication>

#include "ai/naming/analyzefile.h"
#include "aiactions/watchagent.h"
#include "benchsupport.h"
#include "inotifywait.h"
#include "platform/defaults.h"

using namespace brindlex;
using namespace benchtools;

namespace {

// Times a running WatchAgent against a floor put together from separately measured parts. Analysis
// alone and inotifywait's delivery are measured in a quiet folder before the agent starts; then
// invoices are written to the watched folder, first one by one and then 200 together, while
// settleFor runs the event loop until suggested finds their paths among the pending items. The
// agent and the baselines go through the same analyze, so both sides pay the same cost per file. A
// missing suggestion or a failed baseline ends the run with 1.
const std::string kInvoice =
    "电子发票（增值税专用发票）\n发票号码：24312000000012345678\n开票日期：2024年05月17日\n"
    "购买方 名称：北京市星河科技有限公司\n纳税人识别号：91110000MA01ABCD1X\n"
    "销售方 名称：上海云帆贸易有限公司\n纳税人识别号：91310000MA1FL0XY2Z\n"
    "*信息技术服务*软件开发费 1 1132.74 13% 147.26\n价税合计（大写）壹仟贰佰捌拾元整 （小写）¥1,280.00\n";

std::optional<ScenarioAnalysis> analyze(const std::string& path, const std::string& model, bool allowDownload,
                                        std::stop_token stop) {
    // Returns an empty answer at once, so no sample contains time spent waiting for a model.
    const AskModel never = [](const std::string&, const std::string&, const std::string&, std::stop_token) {
        return std::optional<std::string>{};
    };
    return analyzeFile(path, model, allowDownload, stop, never);
}

void put(const fs::path& file, int i) {
    // The temporary stream closes at the end of this statement, and that close is the event
    // inotifywait reports. The number makes each file's content different.
    std::ofstream(file, std::ios::binary) << kInvoice << "备注：" << i << "\n";
}

// inotifywait's delivery: from the write of a new file to its line, median.
std::optional<double> inotifywaitDelivery(const fs::path& folder, int runs) {
    // With %f a line holds just the file name, and the true keeps standard output on a pipe for
    // readLine.
    Inotifywait w({"-m", "-e", "close_write", "--format", "%f", folder.native()}, true);
    if (!w.established()) return std::nullopt;
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const fs::path file = folder / ("delivery-" + std::to_string(i) + ".txt");
        const auto t0 = Clock::now();
        put(file, i);
        // One line is read per file written, which keeps lines and writes in step. An empty one
        // means the output ended, so there is no figure to give.
        if (w.readLine().empty()) return std::nullopt;
        samples.push_back(ms(Clock::now() - t0));
    }
    return median(samples);
}

bool suggested(const WatchAgent& agent, const QByteArray& path) {
    for (const auto& i : agent.pending())
        if (i.url == path) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Scratch scratch(argc, argv);
    const fs::path folder = scratch.root() / "home" / "下载";
    // Lies outside the watched folder, so the baseline files written here give the agent nothing
    // to do.
    const fs::path quiet = scratch.root() / "quiet";
    fs::create_directories(folder);
    fs::create_directories(quiet);
    platform::Defaults defaults(scratch.root() / "agent-defaults.json");
    // The folder and the switch are stored before the agent is built with these defaults.
    defaults.setTexts("watchedFolderPaths", {folder.native()});
    defaults.setBool("agentEnabled", true);

    // Extract and recognise alone, warm.
    put(quiet / "alone.txt", 0);
    std::vector<double> alone;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = Clock::now();
        if (!analyze((quiet / "alone.txt").native(), "qwen2.5:7b", false, {})) return 1;
        // Run 0 warms things up and is dropped, which leaves 20 samples of the 21 runs.
        if (i > 0) alone.push_back(ms(Clock::now() - t0));
    }
    const double analyzeMs = median(alone);
    const auto delivery = inotifywaitDelivery(quiet, 20);
    if (!delivery) {
        std::fprintf(stderr, "inotifywait did not run (scripts/install-deps.sh installs it)\n");
        return 1;
    }

    WatchAgent::Options o;
    o.defaults = &defaults;
    o.analyze = analyze;
    WatchAgent agent(o);
    agent.start();
    // Waits by running the event loop in short turns, since a plain sleep would hold up this
    // thread's timers and queued calls. done is asked once more at the end, so a condition met in
    // the last turn still counts as success.
    const auto settleFor = [&](auto done, std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (!done() && Clock::now() < until) app.processEvents(QEventLoop::WaitForMoreEvents, 2);
        return done();
    };
    settleFor([] { return false; }, std::chrono::seconds(0));
    app.processEvents();

    std::vector<double> arrivals;
    for (int i = 0; i < 20; ++i) {
        const fs::path file = folder / ("invoice-" + std::to_string(i) + ".txt");
        // Starts before the write, as the delivery samples do, so both include writing the file.
        const auto t0 = Clock::now();
        put(file, i);
        const QByteArray path = QByteArray::fromStdString(file.native());
        if (!settleFor([&] { return suggested(agent, path); }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "no suggestion for %s\n", file.c_str());
            return 1;
        }
        arrivals.push_back(ms(Clock::now() - t0));
        for (const auto& item : agent.pending()) agent.dismiss(item.id);
    }
    // With 1 ms of delivery and 9 ms of analysis the floor is 2010 ms, and 1.05x allows 2110.5 ms.
    const double floor = 2000.0 + *delivery + analyzeMs;
    std::printf("arrival floor: 2000 ms settling + inotifywait delivery %s ms + extract and recognise %s ms\n",
                fixed(*delivery).c_str(), fixed(analyzeMs).c_str());
    reportRatio("arrival to suggestion (median of 20)", median(arrivals), floor, "the floor", 1.05);

    // 200 files at once.
    const fs::path many = folder / "many";
    fs::create_directories(many);
    // The condition is never true, so this runs the event loop for the full second and gives the
    // agent time to take in the new subfolder before files land in it.
    settleFor([] { return false; }, std::chrono::seconds(1));
    std::vector<QByteArray> paths;
    for (int i = 0; i < 200; ++i) {
        const fs::path file = many / ("invoice-" + std::to_string(i) + ".txt");
        // Numbers from 1000 up keep these contents distinct from the first 20 invoices, numbered 0
        // to 19.
        put(file, 1000 + i);
        paths.push_back(QByteArray::fromStdString(file.native()));
    }
    const auto t0 = Clock::now();
    const bool all = settleFor(
        [&] {
            // Stops at the first path not yet pending, so a poll made early on stays short.
            for (const auto& p : paths)
                if (!suggested(agent, p)) return false;
            return true;
        },
        std::chrono::seconds(120));
    const double together = ms(Clock::now() - t0);
    if (!all) {
        std::fprintf(stderr, "not all 200 were suggested\n");
        return 1;
    }
    // Measured after the agent has suggested all the files, so the two do not compete. At 10 ms a
    // file the 200 take 2 s, which makes the bound 4 s.
    const auto s0 = Clock::now();
    for (const auto& p : paths) analyze(p.toStdString(), "qwen2.5:7b", false, {});
    const double serial = ms(Clock::now() - s0);
    std::printf("200 files: serial extract and recognise %s ms\n", fixed(serial).c_str());
    reportRatio("200 files, all suggested", together, 2000.0 + serial, "2 s + the serial analysis", 1.0);
    return 0;
}
