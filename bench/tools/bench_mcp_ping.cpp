// SPDX-License-Identifier: GPL-3.0-or-later
// brindlex-mcp's ping round trip: 10k requests one after another over the
// pipes, p50 and p99, beside the reference filesystem MCP server (Node) when
// it is installed.
//
//   bench_mcp_ping [--requests N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benchsupport.h"

using namespace benchtools;

namespace {

// Takes an MCP server through its handshake, then times pings in strict lockstep, so a sample is
// one round trip with no queueing in it. initialize has to succeed on a LineServer before pings
// runs on it, and pings reduces its samples to a Latency in microseconds. A failure of
// brindlex-mcp exits with 1; a missing or failing reference server exits with 0, since the main
// figures are already printed.
struct Latency {
    double p50 = 0, p99 = 0;
};

std::optional<Latency> pings(LineServer& server, int requests) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(requests));
    for (int i = 0; i < requests; ++i) {
        std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})";
        // The request text is built before the clock starts, so string formatting stays out of the
        // sample.
        auto start = Clock::now();
        auto answer = server.roundTrip(line);
        auto end = Clock::now();
        if (!answer) return std::nullopt;
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return Latency{percentile(us, 50), percentile(us, 99)};
}

bool initialize(LineServer& server) {
    auto answer = server.roundTrip(
        R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    if (!answer) return false;
    // A JSON-RPC notification has no id and gets no reply, so it is sent without waiting for an
    // answer.
    return server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

}  // namespace

int main(int argc, char** argv) {
    int requests = 10000;
    for (int i = 1; i + 1 < argc; ++i) {
        // The loop ends one short of argc, so a trailing --requests without a value is ignored.
        // atoi gives 0 for text that is no number, which max raises to 1.
        if (std::strcmp(argv[i], "--requests") == 0) requests = std::max(1, std::atoi(argv[i + 1]));
    }
    Scratch scratch(argc, argv);
    std::printf("MCP ping round trip, %d requests\n", requests);

    LineServer ours({MCP_PROGRAM});
    if (!ours.ok() || !initialize(ours)) {
        std::fprintf(stderr, "brindlex-mcp did not start\n");
        return 1;
    }
    auto mine = pings(ours, requests);
    if (!mine) {
        std::fprintf(stderr, "brindlex-mcp stopped answering\n");
        return 1;
    }
    std::printf("  brindlex-mcp       p50 %8s us   p99 %8s us\n", fixed(mine->p50).c_str(), fixed(mine->p99).c_str());

    auto node = onPath("node");
    if (!node || !fs::exists(REFERENCE_FS_SERVER)) {
        std::printf("  reference server: not installed (node and %s)\n", REFERENCE_FS_SERVER);
        return 0;
    }
    LineServer ref({node->string(), REFERENCE_FS_SERVER, scratch.root().string()});
    if (!ref.ok() || !initialize(ref)) {
        std::printf("  reference server did not start\n");
        return 0;
    }
    auto theirs = pings(ref, requests);
    if (!theirs) {
        std::printf("  reference server stopped answering\n");
        return 0;
    }
    std::printf("  reference server   p50 %8s us   p99 %8s us\n", fixed(theirs->p50).c_str(), fixed(theirs->p99).c_str());
    // Above 1 means the reference is slower: 300 us against 100 us gives 3.
    std::printf("  reference/brindlex-mcp: p50 %s, p99 %s\n", fixed(theirs->p50 / mine->p50).c_str(),
                fixed(theirs->p99 / mine->p99).c_str());
    return 0;
}
