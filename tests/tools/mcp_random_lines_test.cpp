// SPDX-License-Identifier: GPL-3.0-or-later
// Random input for the MCP request loop: broken JSON, deep nesting, huge
// strings, wrong types and real requests with random arguments. Nothing may
// crash or hang; every answer is one well-formed response to a request that
// had an identifier, and the server keeps serving afterwards.
#include <algorithm>
#include <cmath>
#include <random>

#include "brindlex-mcp/server.h"
#include "support.h"

using namespace toolstest;

namespace {

// Makes the lines; deterministic for a seed.
class LineMaker {
public:
    // paths must not be empty and maxNesting must be at least 1, because both are passed to pick
    // as its range.
    LineMaker(unsigned seed, std::vector<std::string> paths, std::string workspaceID, size_t maxNesting)
        : rng_(seed), paths_(std::move(paths)), workspaceID_(std::move(workspaceID)), maxNesting_(maxNesting) {}

    // A line and whether the server must answer it (a well-formed request
    // with an identifier).
    std::pair<std::string, bool> next(bool allowHuge) {
        // The second value is true only where an answer is certain. False does not forbid one: a
        // mutated line or a random object may still be a valid request. Huge strings are drawn
        // only through default, when allowHuge widens the range to 12.
        switch (pick(allowHuge ? 12 : 11)) {
            case 0: return {randomBytes(pick(200)), false};
            case 1: return {truncated(request()), false};
            case 2: return {std::string(1 + pick(maxNesting_), pick(2) ? '[' : '{'), false};
            case 3: return {nestedRequest(), false};
            case 4: return {wrongTypes(), false};
            case 5: return {mutated(request()), false};
            case 6: return {text(request()), true};
            case 7: return {text(request()), true};
            case 8: return {text(randomJson(3)), false};
            case 9: return {notification(), false};
            case 10: return {escapes(), false};
            default: return {hugeString(), true};
        }
    }

private:
    // Invalid bytes inside strings become U+FFFD here; raw invalid bytes
    // come from the random and mutated lines.
    static std::string text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

    // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap round to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    std::string randomBytes(size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            char c = static_cast<char>(pick(256));
            // A line feed would split this into two lines.
            if (c == '\n') c = ' ';
            s += c;
        }
        return s;
    }

    // Numbers, strings, null and arrays all occur, as the server echoes whatever it is sent. The
    // fractions are multiples of 1.25, which a double holds exactly, so sent and returned values
    // compare equal.
    json randomId() {
        switch (pick(6)) {
            case 0: return static_cast<long long>(pick(1000000)) - 500000;
            case 1: return "id-" + std::to_string(pick(1000));
            case 2: return nullptr;
            case 3: return 0;
            case 4: return json::array({pick(10), "x"});
            default: return 1.25 * static_cast<double>(pick(100));
        }
    }

    json randomScalar() {
        switch (pick(7)) {
            case 0: return nullptr;
            case 1: return pick(2) == 1;
            case 2: return static_cast<long long>(pick(1u << 30)) * (pick(2) ? -1 : 1);
            // The exponent runs from -1000 to 999, which stays within a double's range. Infinity
            // would have no JSON form.
            case 3: return std::ldexp(1.0, static_cast<int>(pick(2000)) - 1000);
            case 4: return paths_[pick(paths_.size())];
            // Repeats one of eight characters up to 39 times. Among them are a control character,
            // which JSON must escape, and the byte E4, which is invalid alone and which text
            // replaces.
            case 5: return std::string(pick(40), "a/~.\\\"\x01\xe4"[pick(8)]);
            default: return "";
        }
    }

    json randomJson(int depth) {
        // The depth falls by one with each level, so the recursion ends; one time in three it
        // stops earlier.
        if (depth <= 0 || pick(3) == 0) return randomScalar();
        if (pick(2)) {
            json a = json::array();
            for (size_t i = 0, n = pick(4); i < n; ++i) a.push_back(randomJson(depth - 1));
            return a;
        }
        json o = json::object();
        static const char* keys[] = {"path", "query", "workspace_id", "operations", "id", "kind", "from", "to", "name", "x"};
        // A key drawn twice overwrites its first value, so the object may have fewer than n
        // members.
        for (size_t i = 0, n = pick(4); i < n; ++i) o[keys[pick(10)]] = randomJson(depth - 1);
        return o;
    }

    // Each argument is often left out and sometimes has the wrong type, but is right often enough
    // for calls to get past the parameter checks.
    json randomArguments() {
        json args = json::object();
        if (pick(2)) args["path"] = pick(4) ? json(paths_[pick(paths_.size())]) : randomScalar();
        if (pick(2)) args["query"] = pick(4) ? json(std::string(1 + pick(3), "abcxyz."[pick(7)])) : randomScalar();
        if (pick(2)) args["workspace_id"] = pick(3) ? json(workspaceID_) : randomScalar();
        if (pick(3) == 0) {
            json ops = json::array();
            for (size_t i = 0, n = pick(3); i < n; ++i) {
                // The targets are plain relative names, fz-0 to fz-49, which the in-process test
                // looks for afterwards.
                json o = {{"kind", std::string(pick(2) ? "mkdir" : "move")}, {"to", "fz-" + std::to_string(pick(50))}};
                if (pick(2)) o["id"] = pick(3) ? brindlex::newUUID() : std::string("nope");
                if (pick(2)) o["from"] = paths_[pick(paths_.size())];
                ops.push_back(o);
            }
            args["operations"] = pick(5) ? ops : randomJson(2);
        }
        if (pick(5) == 0) args["extra"] = randomJson(3);
        return args;
    }

    json request() {
        // tools/call stands three times, so three requests in eight reach the tools.
        static const char* methods[] = {"ping", "initialize", "tools/list", "tools/call", "tools/call", "tools/call", "resources/list", "x"};
        static const char* tools[] = {"brindlex_list_workspaces", "brindlex_directory_context", "brindlex_find_files",
                                      "brindlex_file_info", "brindlex_create_plan", "brindlex_transaction_history", "nope", ""};
        json r = {{"jsonrpc", "2.0"}, {"method", methods[pick(8)]}};
        // The identifier is always set, even for unknown methods. That is why next can demand an
        // answer to these requests.
        r["id"] = randomId();
        if (r["method"] == "tools/call" || pick(4) == 0) {
            json params = json::object();
            if (pick(8)) params["name"] = pick(10) ? json(tools[pick(8)]) : randomScalar();
            if (pick(6)) params["arguments"] = pick(8) ? randomArguments() : randomJson(2);
            r["params"] = pick(10) ? params : randomJson(2);
        }
        return r;
    }

    std::string truncated(const json& r) {
        std::string s = text(r);
        // The length is at most one less than the whole, so the closing brace is always lost and
        // the line is never a complete object.
        return s.substr(0, pick(s.size()));
    }

    std::string mutated(const json& r) {
        std::string s = text(r);
        for (size_t i = 0, n = 1 + pick(4); i < n && !s.empty(); ++i) {
            // The literal has eleven characters; index 11 is its terminating NUL, so a NUL byte
            // can be put in as well.
            char c = "{}[]\",:\\0x\xff"[pick(12)];
            s[pick(s.size())] = c;
        }
        return s;
    }

    std::string nestedRequest() {
        // The path value alone nests at least one level deeper than the server accepts. The
        // brackets balance, so depth is the only reason to drop the line.
        size_t depth = kMaxNestingAccepted + 1 + pick(maxNesting_);
        return R"({"id":1,"method":"tools/call","params":{"name":"brindlex_file_info","arguments":{"path":)" + std::string(depth, '[') +
               "1" + std::string(depth, ']') + "}}}";
    }

    std::string wrongTypes() {
        json r = json::object();
        if (pick(2)) r["method"] = randomScalar();
        if (pick(3)) r["params"] = randomJson(2);
        if (pick(2)) r["jsonrpc"] = randomScalar();
        return text(r);  // no "id" (or no string "method"): never answered
    }

    std::string notification() {
        // request always sets an identifier, so removing it leaves an otherwise ordinary message
        // that must get no answer.
        json r = request();
        r.erase("id");
        return text(r);
    }

    std::string escapes() {
        static const char* bits[] = {R"(\ud800)", R"(\udfff)", R"(\u0000)", R"(\uZZZZ)", R"(\)", R"(\u12)", "\xc3\x28", "\xed\xa0\x80"};
        std::string s = R"({"id":1,"method":"ping","x":")";
        for (size_t i = 0, n = 1 + pick(3); i < n; ++i) s += bits[pick(8)];
        return s + "\"}";  // answered only when it happens to be valid; not required
    }

    std::string hugeString() {
        json r = request();
        // Indexing a missing "params" creates it as null, which is not an object, so it is
        // replaced here and can take the padding.
        if (!r["params"].is_object()) r["params"] = json::object();
        // The padding has 1 MiB to just under 5 MiB of characters. Backslashes are doubled when
        // written, so such a line can reach nearly 10 MiB.
        r["params"]["pad"] = std::string((1u << 20) + pick(4u << 20), "x/\\"[pick(3)]);
        return text(r);
    }

    std::mt19937 rng_;
    std::vector<std::string> paths_;
    std::string workspaceID_;
    size_t maxNesting_;
    // Taken from the server's own limit, so nestedRequest stays above it if that limit changes.
    static constexpr size_t kMaxNestingAccepted = brindlex::mcp::kMaxNesting;
};

class McpRandomLines : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        ws = makeDir("ws");
        workspace = addWorkspace(ws);
        writeFile("ws/a.txt");
        writeFile("ws/sub/b.txt");
        // The link leads out of the workspace to the test's root folder, so the paths through "up"
        // look as if they were inside but resolve outside.
        fs::create_directory_symlink(root(), ws / "up");
        // Mixes authorised paths with ones that leave the workspace, are relative, empty or
        // missing, or name devices. In the server process /proc/self/fd/0 is its own request
        // stream.
        paths = {ws.string(), (ws / "a.txt").string(), (ws / "sub").string(), (ws / "up/..").string(), (ws / "up").string(),
                 "/", "relative", "", "~", (ws / "missing").string(), "/proc/self/fd/0", "/dev/null"};
    }
    fs::path ws;
    brindlex::Workspace workspace;
    std::vector<std::string> paths;
};

// A fatal check here ends only this function, so the caller has to ask HasFatalFailure before it
// goes on.
void checkResponse(const std::string& line, const std::string& request) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\n');
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "more than one line";
    auto r = json::parse(line, nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << line;
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["jsonrpc"], "2.0");
    // The two flags must differ: a response has either a result or an error, never both and never
    // neither.
    EXPECT_NE(r.contains("result"), r.contains("error")) << line;
    if (r.contains("error")) {
        EXPECT_EQ(r["error"]["code"], -32000);
    }
    auto sent = json::parse(request, nullptr, false);
    if (!sent.is_discarded() && sent.is_object() && sent.contains("id")) {
        EXPECT_EQ(r["id"], sent["id"]) << request.substr(0, 200);
    }
}

}  // namespace

TEST_F(McpRandomLines, InProcessRequestLoopSurvivesManyRandomLines) {
    const brindlex::mcp::McpServer server;
    LineMaker maker(20240611, paths, workspace.id, 200000);
    size_t answered = 0;
    for (int i = 0; i < 120000; ++i) {
        // Every 500th line may be huge, which is 240 of the 120000, and about one in twelve of
        // those is.
        auto [line, mustAnswer] = maker.next(i % 500 == 0);
        auto response = server.handleLine(line);
        if (mustAnswer) {
            ASSERT_TRUE(response) << "no answer to: " << line.substr(0, 300);
        }
        if (response) {
            ++answered;
            checkResponse(*response, line);
            if (HasFatalFailure()) return;
        }
    }
    // Two of the eleven ordinary kinds must be answered, about 21800 lines here. A lower count
    // would mean that the maker hardly produces real requests any more.
    EXPECT_GT(answered, 20000u);
    // Nothing outside the workspace was planned into existence.
    EXPECT_FALSE(fs::exists(root() / "fz-0"));
}

TEST_F(McpRandomLines, ServerProcessSurvivesRandomInputAndStillAnswers) {
    LineMaker maker(7, paths, workspace.id, 20000);
    std::string input;
    size_t mustAnswer = 0;
    for (int i = 0; i < 20000; ++i) {
        auto [line, answer] = maker.next(i % 2000 == 0);
        // Every seventh line ends in CR LF, so both line endings occur in one stream.
        input += line + (i % 7 ? "\n" : "\r\n");
        mustAnswer += answer;
    }
    input += R"({"jsonrpc":"2.0","id":"last","method":"ping"})";  // at the very end, without a line feed
    RunOptions o;
    o.input = input;
    o.deadline = std::chrono::minutes(5);
    auto r = runProcess({mcpProgram().string()}, o);
    ASSERT_FALSE(r.timedOut) << "the server hung";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    size_t lines = std::count(r.out.begin(), r.out.end(), '\n');
    // At least, not exactly: lines of the other kinds may be answered too. The 1 is for the final
    // ping.
    EXPECT_GE(lines, mustAnswer + 1);
    // The search starts just before the final line feed and so finds the one that ends the answer
    // before it. What follows is the last answer, which shows that the server was still working at
    // the end.
    auto lastStart = r.out.rfind('\n', r.out.size() - 2);
    EXPECT_EQ(r.out.substr(lastStart == std::string::npos ? 0 : lastStart + 1), "{\"id\":\"last\",\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}
