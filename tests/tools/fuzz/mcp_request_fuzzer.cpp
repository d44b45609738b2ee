// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for brindlex-mcp's request loop: the input is split into
// lines and each line goes through McpServer::handleLine, as the server does
// with its standard input. Every answer must be one line of valid JSON.
//
// The base folder is a fresh temporary folder holding one workspace, so tool
// calls reach the core's real code paths without touching the user's data;
// it is removed when the process exits (kept after a crash, for the record).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "brindlex-mcp/server.h"
#include "brindlex/registry.h"

namespace {

const brindlex::mcp::McpServer* server = nullptr;
std::string* baseFolder = nullptr;

void removeBaseFolder() {
    if (!baseFolder) return;
    std::error_code ec;
    std::filesystem::remove_all(*baseFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string base = (std::filesystem::temp_directory_path() / "brindlex-fuzz-XXXXXX").string();
    if (!::mkdtemp(base.data())) std::abort();
    baseFolder = new std::string(base);
    std::atexit(removeBaseFolder);
    ::setenv("BRINDLEX_HOME", base.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    auto ws = std::filesystem::path(base) / "ws";
    std::filesystem::create_directories(ws / "sub");
    (void)brindlex::WorkspaceRegistry::shared().add(ws);
    server = new brindlex::mcp::McpServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        size_t feed = input.find('\n');
        std::string_view line = input.substr(0, feed);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto response = server->handleLine(line)) {
            if (response->empty() || response->back() != '\n' || response->find('\n') != response->size() - 1) std::abort();
            if (nlohmann::json::parse(*response, nullptr, false).is_discarded()) std::abort();
        }
        if (feed == std::string_view::npos) break;
        input.remove_prefix(feed + 1);
    }
    return 0;
}
