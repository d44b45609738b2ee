// SPDX-License-Identifier: GPL-3.0-or-later
// brindlex-mcp's line protocol, byte for byte: the fixed answers of ping,
// initialize and tools/list, identifiers echoed unchanged, lines that are
// dropped without an answer, errors, the end of input and a client that
// stops reading.
#include <csignal>
#include <sstream>

#include <thread>

#include <unistd.h>

#include "brindlex-mcp/server.h"
#include "platform/fs.h"
#include "support.h"

using namespace toolstest;

namespace {

// Checks what the server writes for given input lines, comparing answers as text so that key order
// and escaping count too. Most tests hold a conversation through McpSession: send a line, read the
// answer, then close the input and wait for the process to end. The expected text comes from the
// two fixed results here and from errorLine. The order test instead feeds one process its whole
// input at once, and the last test reads a pipe through LineReader without a server.
const std::string kInitializeResult =
    R"({"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"Brindlex","version":"0.6.0"}})";

// Keys are in alphabetical order at each level, as nlohmann's default object type sorts them, and
// the order of the tools counts as well. Any change to a tool's name, description or schema has to
// be repeated here.
const std::string kToolsListResult =
    R"({"tools":[)"
    R"({"annotations":{"readOnlyHint":true},"description":"List Brindlex workspaces explicitly authorized by the user. All later calls must stay inside these roots.","inputSchema":{"properties":{},"type":"object"},"name":"brindlex_list_workspaces"},)"
    R"({"annotations":{"readOnlyHint":true},"description":"Read direct children and metadata of an authorized directory. Does not read file contents.","inputSchema":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"},"name":"brindlex_directory_context"},)"
    R"({"annotations":{"readOnlyHint":true},"description":"Find files by name inside one authorized workspace. Does not search content.","inputSchema":{"properties":{"query":{"type":"string"},"workspace_id":{"type":"string"}},"required":["query","workspace_id"],"type":"object"},"name":"brindlex_find_files"},)"
    R"({"annotations":{"readOnlyHint":true},"description":"Read metadata for one authorized path. Does not read file content.","inputSchema":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"},"name":"brindlex_file_info"},)"
    R"({"annotations":{"destructiveHint":false,"readOnlyHint":false},"description":"Create a move, rename, or mkdir plan. It does not modify files; show the plan to the user before execution.","inputSchema":{"properties":{"operations":{"items":{"type":"object"},"type":"array"},"workspace_id":{"type":"string"}},"required":["workspace_id","operations"],"type":"object"},"name":"brindlex_create_plan"},)"
    R"({"annotations":{"readOnlyHint":true},"description":"Read Brindlex transaction history to explain prior file changes and reversals.","inputSchema":{"properties":{},"type":"object"},"name":"brindlex_transaction_history"})"
    R"(]})";

// The id is JSON text and goes in as it is, so a string needs its quotes. In the message only
// slashes are escaped. For "a/b" the slash at 1 moves to 2 and the search resumes at 3, past it;
// resuming sooner would find the same slash again.
std::string errorLine(const std::string& id, std::string message) {
    // The server writes "/" as "\/".
    for (size_t at = 0; (at = message.find('/', at)) != std::string::npos; at += 2) message.insert(at, 1, '\\');
    return R"({"error":{"code":-32000,"message":")" + message + R"("},"id":)" + id + R"(,"jsonrpc":"2.0"})";
}

class McpProtocol : public ToolsTest {};

}  // namespace

TEST_F(McpProtocol, FixedAnswersByteForByte) {
    McpSession s;
    // tools/list before initialize is answered normally.
    EXPECT_EQ(s.request(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), R"({"id":1,"jsonrpc":"2.0","result":)" + kToolsListResult + "}");
    EXPECT_EQ(s.request(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // The server names its own protocol version whatever the client asks for, be it equal, newer
    // or older.
    for (const char* version : {"2024-11-05", "2025-06-18", "1999-01-01"}) {
        std::string req = std::string(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":")") + version +
                          R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
        EXPECT_EQ(s.request(req), R"({"id":2,"jsonrpc":"2.0","result":)" + kInitializeResult + "}") << version;
    }
    // Neither "jsonrpc" nor "params" is needed for an answer.
    EXPECT_EQ(s.request(R"({"id":3,"method":"initialize"})"), R"({"id":3,"jsonrpc":"2.0","result":)" + kInitializeResult + "}");
    // The end of input is what tells the server to finish, so it has to come before the wait.
    s.closeInput();
    auto done = s.wait();
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->exited);
    EXPECT_EQ(done->exitCode, 0);
    EXPECT_EQ(s.drainErr(), "");
}

TEST_F(McpProtocol, IdentifiersAreEchoedUnchanged) {
    McpSession s;
    // The long number lies above 2^53 (9007199254740992) and would change if it passed through a
    // double. A null identifier is answered, unlike a missing one. Each identifier is already in
    // the form the server writes, so the texts can be compared directly.
    for (const std::string id : {"0", R"("s")", "null", "-7", "12345678901234567", R"("")", R"("a\/b")", "[1,\"x\"]", R"({"k":true})", "1.5"}) {
        auto answer = s.request(R"({"method":"ping","jsonrpc":"2.0","id":)" + id + "}");
        EXPECT_EQ(answer, R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})") << id;
    }
    // A slash in a string identifier comes back escaped: the same JSON value.
    EXPECT_EQ(s.request(R"({"method":"ping","id":"a/b"})"), R"({"id":"a\/b","jsonrpc":"2.0","result":{}})");
}

TEST_F(McpProtocol, DroppedLinesGetNoAnswerAndTheNextRequestIsServed) {
    McpSession s;
    // The last two entries test depth in two ways: 100000 brackets that are never closed, and a
    // complete request whose params nest just as deep.
    const std::vector<std::string> junk = {
        "",
        "   ",
        "not json",
        "{",
        "[1,2]",
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",  // a batch
        "{}",
        "42",
        R"("ping")",
        R"({"id":1})",
        R"({"jsonrpc":"2.0","method":"ping"})",  // a notification
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"id":1,"method":5})",
        R"({"id":1,"method":null})",
        R"({"id":1,"method":["ping"]})",
        "{\"id\":1,\"method\":\"ping\",\"x\":\"\xff\xfe\"}",  // not UTF-8
        std::string(100000, '['),
        R"({"id":1,"method":"ping","params":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
    };
    // Nothing is read while these are sent. An answer to one of them would be read in place of the
    // answer to "after" and fail that comparison.
    for (const auto& line : junk) ASSERT_TRUE(s.send(line));
    // A NUL byte after a complete request spoils the line.
    ASSERT_TRUE(s.sendRaw(std::string(R"({"id":1,"method":"ping"})") + std::string(1, '\0') + "x\n"));
    EXPECT_EQ(s.request(R"({"jsonrpc":"2.0","id":"after","method":"ping"})"), R"({"id":"after","jsonrpc":"2.0","result":{}})");
    s.closeInput();
    // Reads on to the end of the output, to catch an answer that came after the one to "after".
    EXPECT_EQ(s.readLine(std::chrono::milliseconds(5000)), std::nullopt) << "a dropped line was answered";
    auto done = s.wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->exitCode, 0);
    EXPECT_EQ(s.drainErr(), "");
}

TEST_F(McpProtocol, HugeStringsAreHandled) {
    McpSession s;
    // 8 << 20 is 8388608 bytes, so the request line is more than 8 MiB long.
    std::string big(8 << 20, 'a');
    EXPECT_EQ(s.request(R"({"id":1,"method":"ping","params":{"pad":")" + big + R"("}})"), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // The unknown method name is repeated in the error message, so here the answer is as large as
    // the request.
    auto unknown = s.request(R"({"id":2,"method":")" + big + R"("})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, errorLine("2", "Unsupported method: " + big));
}

TEST_F(McpProtocol, ErrorsCarryCodeAndMessage) {
    McpSession s;
    // A missing, empty or wrongly typed name gives the same message, and params or arguments of
    // the wrong type count as missing. Method names are case-sensitive, so "Ping" is unknown. With
    // an identifier, even notifications/initialized is a request and gets an error.
    struct Case {
        std::string request, message;
    } cases[] = {
        {R"({"id":1,"method":"notifications/initialized"})", "Unsupported method: notifications/initialized"},
        {R"({"id":1,"method":"resources/list"})", "Unsupported method: resources/list"},
        {R"({"id":1,"method":"prompts/list"})", "Unsupported method: prompts/list"},
        {R"({"id":1,"method":"Ping"})", "Unsupported method: Ping"},
        {R"({"id":1,"method":"tools/call"})", "Missing parameter: name"},
        {R"({"id":1,"method":"tools/call","params":[]})", "Missing parameter: name"},
        {R"({"id":1,"method":"tools/call","params":{}})", "Missing parameter: name"},
        {R"({"id":1,"method":"tools/call","params":{"name":""}})", "Missing parameter: name"},
        {R"({"id":1,"method":"tools/call","params":{"name":7}})", "Missing parameter: name"},
        {R"({"id":1,"method":"tools/call","params":{"name":"nope"}})", "Unknown tool: nope"},
        {R"({"id":1,"method":"tools/call","params":{"name":"brindlex_file_info","arguments":{"path":3}}})", "Missing parameter: path"},
        {R"({"id":1,"method":"tools/call","params":{"name":"brindlex_file_info","arguments":"x"}})", "Missing parameter: path"},
    };
    // All cases share one session, so an error must not end it.
    for (const auto& c : cases) EXPECT_EQ(s.request(c.request), errorLine("1", c.message)) << c.request;
}

TEST_F(McpProtocol, LineEndingsAndTheLastLineWithoutTerminator) {
    McpSession s;
    // One write carries three requests: the first ends in CR LF, the second in LF and the third in
    // nothing. The third is complete only when the input ends, which is why its answer is read
    // after closeInput.
    ASSERT_TRUE(s.sendRaw("{\"id\":1,\"method\":\"ping\"}\r\n{\"id\":2,\"method\":\"ping\"}\n{\"id\":3,\"method\":\"ping\"}"));
    EXPECT_EQ(s.readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(s.readLine(), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    s.closeInput();
    EXPECT_EQ(s.readLine(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(s.readLine(), std::nullopt);
    auto done = s.wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->exitCode, 0);
}

TEST_F(McpProtocol, ResponsesComeInRequestOrder) {
    std::string input;
    for (int i = 0; i < 200; ++i) {
        // Even numbers call a tool and odd ones ping, so a quick answer must not overtake a slower
        // one before it.
        input += i % 2 ? R"({"id":)" + std::to_string(i) + R"(,"method":"ping"})" + "\n"
                       : R"({"id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":"brindlex_transaction_history"}})" + "\n";
    }
    RunOptions o;
    o.input = input;
    auto r = runProcess({mcpProgram().string()}, o);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    int expected = 0;
    while (std::getline(lines, line)) EXPECT_EQ(json::parse(line)["id"], expected++);
    // The counter rises with each line read, so this catches missing answers as well as surplus
    // ones.
    EXPECT_EQ(expected, 200);
}

TEST_F(McpProtocol, ClientThatStopsReadingDoesNotKillTheServer) {
    McpSession s;
    // One full exchange first shows that the server is running before its output is cut off.
    ASSERT_EQ(s.request(R"({"id":0,"method":"ping"})"), R"({"id":0,"jsonrpc":"2.0","result":{}})");
    // With no reader left, a write to the pipe fails with EPIPE and raises SIGPIPE, which by
    // default ends the process.
    s.closeOutput();
    // Every answer now meets a closed pipe.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(s.send(R"({"id":1,"method":"tools/list"})"));
    s.closeInput();
    auto done = s.wait();
    ASSERT_TRUE(done) << "the server did not end";
    // Signal 0 means that the process ended by itself and not through SIGPIPE.
    EXPECT_EQ(done->signal, 0) << "killed by signal " << done->signal;
    EXPECT_TRUE(done->exited);
    EXPECT_EQ(done->exitCode, 0);
}

TEST(McpLineReader, SkipsOverlongLinesWholeAndKeepsTheRest) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The reader's limit is 64 bytes. The 300000 x's exceed it by far and the 70 y's by only 6;
    // both lines must vanish whole, with no remainder returned as a line of its own. "short" loses
    // its CR, and "last" counts although no line feed follows.
    const std::string input = "short\r\n" + std::string(300000, 'x') + "\nnext\n" + std::string(70, 'y') + "\nlast";
    // The input is larger than a pipe's usual capacity, so writing it from this thread would block
    // before the reader starts. Closing the write end gives the reader its end of input; without
    // that the loop below would wait forever.
    std::thread writer([&] {
        (void)platform::writeAll(fds[1], input);
        ::close(fds[1]);
    });
    brindlex::mcp::LineReader reader(fds[0], 64);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(lines, (std::vector<std::string>{"short", "next", "last"}));
}
