// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON-RPC request loop of brindlex-mcp (see server.h).
#include "brindlex-mcp/server.h"

#include "platform/fs.h"

#include <cerrno>

#include <unistd.h>

#include "agentjson/agentjson.h"
#include "brindlex-mcp/tools.h"

namespace brindlex::mcp {

namespace {

using nlohmann::json;

// Reads requests line by line from one descriptor and writes the answers to another. The serve
// loop pulls lines from a LineReader, whose buffer and offsets persist between calls, and hands
// them to McpServer::handleLine, which screens the raw text before parsing it. An accepted request
// goes through answer, and responseLine turns the outcome, result or error, into text. Dropped
// lines produce no output.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr const char* kUnencodable = "Could not encode the response as JSON";

json initializeResult() {
    json result = json::object();
    result["protocolVersion"] = kProtocolVersion;
    result["capabilities"] = {{"tools", json::object()}};
    result["serverInfo"] = {{"name", kServerName}, {"version", kServerVersion}};
    return result;
}

json responseObject(const json& id, const Result<json>& outcome) {
    json response = json::object();
    response["jsonrpc"] = "2.0";
    // The identifier is echoed with whatever JSON type the request gave it. handleLine only
    // requires the key to be present, so "id": null is answered too.
    response["id"] = id;
    if (outcome) {
        response["result"] = *outcome;
    } else {
        response["error"] = {{"code", kErrorCode}, {"message", outcome.error().description()}};
    }
    return response;
}

}  // namespace

// One pass without parsing. Kinds of bracket are not matched, since malformed text is left to the
// parser. With a limit of 2, "[[]]" passes and "[[[" returns true at its third bracket.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so \" does not end the string, while in
            // \\" the second backslash is skipped and the quote does end it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                // Without the test a stray closing bracket would wrap the unsigned count round to
                // its largest value.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return false;
}

McpServer::McpServer() : toolList_(makeToolList()) {}

std::string McpServer::responseLine(const json& id, const Result<json>& outcome) {
    if (auto text = agent::encodeCompact(responseObject(id, outcome))) return *text + "\n";
    // The result (or message) could not be encoded: say so under the same
    // identifier, and failing that under none.
    Result<json> failure = Error::core(kUnencodable);
    if (auto text = agent::encodeCompact(responseObject(id, failure))) return *text + "\n";
    if (auto text = agent::encodeCompact(responseObject(json(), failure))) return *text + "\n";
    // Built without the encoder, so the caller gets a line even when every attempt above failed.
    // The code is spelled out in the text and must be kept equal to kErrorCode.
    return std::string(R"({"error":{"code":-32000,"message":")") + kUnencodable + R"("},"id":null,"jsonrpc":"2.0"})" + "\n";
}

// Keeps no session state: "tools/call" is answered whether or not "initialize" came first.
Result<json> McpServer::answer(const std::string& method, const json& request) const {
    if (method == "initialize") return initializeResult();
    if (method == "tools/list") {
        json result = json::object();
        result["tools"] = toolList_;
        return result;
    }
    if (method == "tools/call") {
        static const json empty = json::object();
        auto p = request.find("params");
        // Missing or non-object params count as an empty object, so the call fails below as a
        // missing "name". The static object gives the reference something that outlives this
        // statement.
        const json& params = (p != request.end() && p->is_object()) ? *p : empty;
        auto name = requireString(params, "name");
        if (!name) return name.error();
        auto a = params.find("arguments");
        const json& arguments = (a != params.end() && a->is_object()) ? *a : empty;
        return callTool(*name, arguments);
    }
    if (method == "ping") return json::object();
    return Error::core("Unsupported method: " + method);
}

std::optional<std::string> McpServer::handleLine(std::string_view line) const {
    if (line.size() > kMaxLineBytes || nestsDeeperThan(line, kMaxNesting)) return std::nullopt;
    // No JSON text holds a NUL byte, but the parser would take one as the end
    // of its input and accept "{…}\0junk".
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    json request;
    try {
        // With the last argument false, a syntax error comes back as a discarded value, tested
        // below, instead of being thrown.
        request = json::parse(line.begin(), line.end(), nullptr, false);
    } catch (...) {
        return std::nullopt;
    }
    if (request.is_discarded() || !request.is_object() || request.empty()) return std::nullopt;
    auto method = request.find("method");
    if (method == request.end() || !method->is_string()) return std::nullopt;
    auto id = request.find("id");
    // Checked before the method runs, so a message without an identifier has no effect at all.
    if (id == request.end()) return std::nullopt;

    Result<json> outcome = json::object();
    try {
        outcome = answer(method->get<std::string>(), request);
    } catch (const std::exception& e) {
        outcome = Error::core(e.what());
    } catch (...) {
        outcome = Error::core(kUnencodable);
    }
    return responseLine(*id, outcome);
}

LineReader::LineReader(int fd, std::size_t maxLineBytes) : fd_(fd), max_(maxLineBytes) {}

bool LineReader::fill() {
    // Drop what has been handed out before growing the buffer.
    if (head_ > 0 && (head_ >= buffer_.size() / 2 || buffer_.size() - head_ < kReadChunk)) {
        // Erasing only at times keeps the cost of moving bytes low: with 1 MiB buffered, a head_
        // at 100 KiB stays, one at 600 KiB is cut off. scanned_ counts from head_, so it remains
        // right.
        buffer_.erase(0, head_);
        head_ = 0;
    }
    std::size_t old = buffer_.size();
    // Grown by a whole chunk for read to write into, then trimmed to what arrived, so that the
    // buffer's size counts only real input.
    buffer_.resize(old + kReadChunk);
    while (true) {
        ssize_t n = ::read(fd_, buffer_.data() + old, kReadChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            buffer_.resize(old);
            eof_ = true;
            return false;
        }
        buffer_.resize(old + static_cast<std::size_t>(n));
        return true;
    }
}

bool LineReader::next(std::string& line) {
    while (true) {
        // Resumes after the bytes already searched, so a long line arriving in many chunks is not
        // searched from its start each time.
        std::size_t from = head_ + scanned_;
        std::size_t feed = buffer_.find('\n', from);
        if (feed != std::string::npos) {
            std::size_t begin = head_;
            head_ = feed + 1;
            scanned_ = 0;
            // This line feed ends the over-long line, whose tail is dropped; the next line is read
            // normally.
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            std::size_t end = feed;
            if (end > begin && buffer_[end - 1] == '\r') --end;
            // Catches an over-long line whose feed was already in the buffer, which the length
            // test further down does not see.
            if (end - begin > max_) continue;
            line.assign(buffer_, begin, end - begin);
            return true;
        }
        scanned_ = buffer_.size() - head_;
        if (skipping_ || scanned_ > max_) {
            // Too long to keep: forget it and skip to its line feed.
            skipping_ = true;
            buffer_.clear();
            head_ = 0;
            scanned_ = 0;
        }
        // At the end of input the remainder is handed out once and the buffer emptied: "a\nb"
        // gives "a", then "b", then false.
        if (eof_ || !fill()) {
            if (skipping_ || head_ >= buffer_.size() || buffer_.size() - head_ > max_) {
                buffer_.clear();
                head_ = 0;
                scanned_ = 0;
                skipping_ = false;
                return false;
            }
            std::size_t begin = head_;
            std::size_t end = buffer_.size();
            if (end > begin && buffer_[end - 1] == '\r') --end;
            line.assign(buffer_, begin, end - begin);
            buffer_.clear();
            head_ = 0;
            scanned_ = 0;
            return true;
        }
    }
}

int serve(int inFd, int outFd) {
    const McpServer server;
    LineReader reader(inFd);
    std::string line;
    while (reader.next(line)) {
        if (auto response = server.handleLine(line)) {
            // A client that closed our output gets nothing more; the loop
            // still runs until the input ends.
            (void)platform::writeAll(outFd, *response);
        }
    }
    return 0;
}

}  // namespace brindlex::mcp
