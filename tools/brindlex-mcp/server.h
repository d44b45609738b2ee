// SPDX-License-Identifier: GPL-3.0-or-later
// The request loop of brindlex-mcp: JSON-RPC 2.0 over standard input and
// output, one message per line. An outside MCP client starts the server as
// its child; the server answers each request completely before it reads the
// next line and ends, with status 0, when its input ends.
//
// Lines that are not a request (not JSON, nested deeper than the server
// accepts, longer than it reads, not an object, no string "method", no "id")
// are dropped without an answer. Every failure of a request is answered as a
// JSON-RPC error with code -32000 and the failure's message; nothing is ever
// written to standard error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brindlex/result.h"

namespace brindlex::mcp {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kServerName = "Brindlex";
inline constexpr const char* kServerVersion = "0.6.0";
inline constexpr int kErrorCode = -32000;
// Deeper lines are dropped before parsing, so that no recursive step on the
// parsed value can exhaust the stack.
inline constexpr std::size_t kMaxNesting = 512;
// Longer lines are skipped up to their line feed without being kept.
inline constexpr std::size_t kMaxLineBytes = 64u << 20;

// Whether the JSON text nests arrays and objects deeper than `limit` (brackets
// inside strings do not count).
bool nestsDeeperThan(std::string_view text, std::size_t limit);

// One server: the tool list is built once, at construction.
class McpServer {
public:
    McpServer();

    // Handles one input line (its terminator already removed) and returns the
    // response line with its line feed, or nothing when the line is dropped.
    std::optional<std::string> handleLine(std::string_view line) const;

    // The response line for a request identifier: "result" on success,
    // "error" {"code": -32000, "message": …} on failure. A response that
    // cannot be encoded becomes an error response with the same identifier.
    static std::string responseLine(const nlohmann::json& id, const Result<nlohmann::json>& outcome);

    const nlohmann::json& toolList() const { return toolList_; }

private:
    Result<nlohmann::json> answer(const std::string& method, const nlohmann::json& request) const;

    nlohmann::json toolList_;
};

// Splits a descriptor's input into lines: "\n" or "\r\n" removed, the last
// line kept even without a terminator, over-long lines skipped whole.
class LineReader {
public:
    explicit LineReader(int fd, std::size_t maxLineBytes = kMaxLineBytes);

    // The next line; false at the end of the input (or on a read error).
    bool next(std::string& line);

private:
    bool fill();

    int fd_;
    std::size_t max_;
    std::string buffer_;
    std::size_t head_ = 0;     // start of the unread part
    std::size_t scanned_ = 0;  // bytes after head_ known to hold no line feed
    bool skipping_ = false;    // inside an over-long line
    bool eof_ = false;
};

// The whole server on two descriptors; returns the exit status.
int serve(int inFd, int outFd);

}  // namespace brindlex::mcp
