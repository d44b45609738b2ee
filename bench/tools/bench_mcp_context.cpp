// SPDX-License-Identifier: GPL-3.0-or-later
// brindlex_directory_context on a folder of 10k entries, beside the reference
// filesystem MCP server's list_directory on the same folder. Each call is one
// round trip over the pipes; p50 and p99 over the calls.
//
//   bench_mcp_context [--calls N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "benchsupport.h"
#include "brindlex/registry.h"

using namespace benchtools;
using nlohmann::json;

namespace {

// Times one tool call on two servers that go through the same steps: start, handshake, three
// discarded calls, then the timed series. A call goes out only after the previous one is answered,
// so the figures show latency without queueing. If the first server fails, the program ends with
// status 1. If the reference server is absent or fails, it ends with 0, as the first row is
// already printed.
struct Latency {
    double p50 = 0, p99 = 0;
};

// The second message is a notification: it carries no id and gets no reply, so it goes through
// send, as roundTrip would wait for an answer.
bool initialize(LineServer& server) {
    auto answer = server.roundTrip(
        R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    if (!answer) return false;
    return server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

// One failed call discards the whole series, so percentiles are never taken over a partial run.
// The count must be at least 1 to leave a sample to rank.
std::optional<Latency> calls(LineServer& server, const std::string& tool, const fs::path& folder, int count) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        json request = {{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"}};
        request["params"] = {{"name", tool}, {"arguments", {{"path", folder.string()}}}};
        // The timed span includes turning the request into text, but not building it or searching
        // the answer for an error.
        auto start = Clock::now();
        auto answer = server.roundTrip(request.dump());
        auto end = Clock::now();
        if (!answer || answer->find("\"error\"") != std::string::npos) {
            std::fprintf(stderr, "%s failed: %s\n", tool.c_str(), answer ? answer->substr(0, 300).c_str() : "no answer");
            return std::nullopt;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return Latency{percentile(ms, 50), percentile(ms, 99)};
}

}  // namespace

int main(int argc, char** argv) {
    int count = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        // A value of 0 or one that is not a number becomes 1. A final --calls with nothing after
        // it is ignored, leaving 200.
        if (std::strcmp(argv[i], "--calls") == 0) count = std::max(1, std::atoi(argv[i + 1]));
    }
    Scratch scratch(argc, argv);
    const fs::path ws = scratch.root() / "ws";
    const fs::path folder = ws / "big";
    fs::create_directories(folder);
    // Each temporary stream closes at the end of its statement, so the loop never holds 10000
    // files open.
    for (int i = 0; i < 10000; ++i) std::ofstream(folder / ("entry-" + std::to_string(i) + ".txt")) << "x";
    if (!brindlex::WorkspaceRegistry::shared().add(ws)) {
        std::fprintf(stderr, "could not add the workspace\n");
        return 1;
    }
    std::printf("directory listing of a 10000-entry folder, %d calls\n", count);

    LineServer ours({MCP_PROGRAM});
    if (!ours.ok() || !initialize(ours)) {
        std::fprintf(stderr, "brindlex-mcp did not start\n");
        return 1;
    }
    // The result is dropped on purpose; only the series after it decides whether to go on.
    calls(ours, "brindlex_directory_context", folder, 3);  // warm-up
    auto mine = calls(ours, "brindlex_directory_context", folder, count);
    if (!mine) return 1;
    std::printf("  brindlex_directory_context     p50 %8s ms   p99 %8s ms\n", fixed(mine->p50).c_str(), fixed(mine->p99).c_str());

    auto node = onPath("node");
    if (!node || !fs::exists(REFERENCE_FS_SERVER)) {
        std::printf("  reference server: not installed (node and %s)\n", REFERENCE_FS_SERVER);
        return 0;
    }
    LineServer ref({node->string(), REFERENCE_FS_SERVER, ws.string()});
    if (!ref.ok() || !initialize(ref)) {
        std::printf("  reference server did not start\n");
        return 0;
    }
    calls(ref, "list_directory", folder, 3);
    auto theirs = calls(ref, "list_directory", folder, count);
    if (!theirs) return 0;
    std::printf("  reference list_directory       p50 %8s ms   p99 %8s ms\n", fixed(theirs->p50).c_str(), fixed(theirs->p99).c_str());
    // The reference time is the numerator, so 30 ms against 10 ms gives 3, and a value above 1
    // means brindlex-mcp was quicker.
    std::printf("  reference/brindlex-mcp: p50 %s, p99 %s (goal: several times)\n", fixed(theirs->p50 / mine->p50).c_str(),
                fixed(theirs->p99 / mine->p99).c_str());
    std::printf("  note: brindlex_directory_context returns the first 100 entries with metadata; list_directory names all 10000\n");
    return 0;
}
