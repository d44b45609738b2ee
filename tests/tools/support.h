// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the agent-tool tests: a fresh home for every test (base
// folder, HOME and XDG folders in a temporary tree, English interface), a
// runner for the built programs with pipes and a deadline, and a live
// brindlex-mcp session that the tests talk to line by line.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "brindlex/records.h"

namespace toolstest {

namespace fs = std::filesystem;
using nlohmann::json;

// What a finished child left.
struct ProcessResult {
    int exitCode = -1;      // valid when exited
    int signal = 0;         // the terminating signal, or 0
    bool exited = false;
    bool timedOut = false;  // killed at the deadline
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string input;                 // written to the child's stdin, then closed
    std::optional<fs::path> cwd;       // the child's working folder
    std::chrono::milliseconds deadline{60000};
};

// Runs argv[0] (an absolute path) with pipes for all three streams.
ProcessResult runProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

fs::path bxProgram();
fs::path mcpProgram();

// Every item under a folder: relative path -> "/" for a folder, else the
// file's bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder);

// One operation of a plan request, with a fresh identifier.
json op(const std::string& kind, const std::optional<std::string>& from, const std::string& to);

// A fixture with a fresh temporary tree per test, pointed at by BRINDLEX_HOME,
// HOME and the XDG variables, and LANG=en_US.UTF-8.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path root() const { return root_; }
    fs::path base() const { return root_ / "base"; }
    fs::path home() const { return root_ / "home"; }
    // root/<rel> as a folder (made with its parents).
    fs::path makeDir(const std::string& rel) const;
    // root/<rel> holding the text (parents made).
    fs::path writeFile(const std::string& rel, const std::string& text = "x") const;
    // Authorises a folder through the core, as the application does.
    brindlex::Workspace addWorkspace(const fs::path& folder) const;

    ProcessResult bx(const std::vector<std::string>& args, const RunOptions& options = {}) const;

private:
    fs::path root_;
};

// A running brindlex-mcp with its three streams on pipes.
class McpSession {
public:
    explicit McpSession(const fs::path& program = mcpProgram(), std::optional<fs::path> cwd = std::nullopt);
    ~McpSession();
    McpSession(const McpSession&) = delete;
    McpSession& operator=(const McpSession&) = delete;

    // Writes the text as it is (add the line feed yourself).
    bool sendRaw(const std::string& text);
    bool send(const std::string& line) { return sendRaw(line + "\n"); }
    // The next line of output without its line feed; absent at the deadline
    // or at the end of the output.
    std::optional<std::string> readLine(std::chrono::milliseconds deadline = std::chrono::milliseconds(20000));
    // Sends one request line and reads one response line.
    std::optional<std::string> request(const std::string& line) {
        if (!send(line)) return std::nullopt;
        return readLine();
    }
    // tools/call with the given name and arguments; the parsed response.
    json call(const std::string& tool, const json& arguments, int id = 1);

    void closeInput();
    void closeOutput();  // our read end of the server's stdout
    // Waits for the process; absent when it did not end by the deadline.
    std::optional<ProcessResult> wait(std::chrono::milliseconds deadline = std::chrono::milliseconds(20000));
    // Whatever is buffered on stderr so far plus what remains until it closes.
    std::string drainErr();

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_;
    bool reaped_ = false;
};

// The text of a successful tools/call response, parsed.
json toolText(const json& response);
// The error message of a failed response; empty when it did not fail.
std::string errorMessage(const json& response);

}  // namespace toolstest
