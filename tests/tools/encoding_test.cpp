// SPDX-License-Identifier: GPL-3.0-or-later
// Names that are not UTF-8 and values that cannot be encoded: both tools
// replace invalid bytes with U+FFFD and print valid JSON, and a value that
// cannot be encoded at all is reported as a failure, never as a bare "{}".
#include "brindlex-mcp/server.h"
#include "brindlex-mcp/tools.h"
#include "agentjson/agentjson.h"
#include "bx/cli.h"
#include "support.h"

using namespace toolstest;

namespace {

// Checks both tools on text that JSON cannot carry as it stands. The first two tests list and
// search a workspace holding one file with an invalid name, once through bx and once through an
// MCP session, and expect the same replaced name from both. The third passes an unencodable value
// straight to the encoding functions and to the response writer. The last tests the UTF-8 check
// that the first relies on.
const std::string kReplacement = "\xEF\xBF\xBD";

class Encoding : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        ws = makeDir("ws");
        workspace = addWorkspace(ws);
        // FF and FE occur nowhere in valid UTF-8, and each is replaced on its own, so the expected
        // name has two replacement characters.
        writeFile("ws/bad\xff\xfe-name.txt", "x");
    }
    fs::path ws;
    brindlex::Workspace workspace;
};

}  // namespace

TEST_F(Encoding, BxPrintsReplacementCharacters) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"context", ws.string()}, {"find", "bad", "--root", workspace.id}}) {
        auto r = bx(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(brindlex::agent::isValidUtf8(r.out));
        auto j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out;
        // context lists its files under "entries", find under "results".
        const auto& list = j.contains("entries") ? j["entries"] : j["results"];
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["name"], "bad" + kReplacement + kReplacement + "-name.txt");
    }
}

TEST_F(Encoding, McpAnswersWithReplacementCharacters) {
    McpSession s;
    auto r = s.call("brindlex_directory_context", {{"path", ws.string()}});
    auto j = toolText(r);
    ASSERT_EQ(j["entries"].size(), 1u);
    EXPECT_EQ(j["entries"][0]["name"], "bad" + kReplacement + kReplacement + "-name.txt");
    // The query matches the valid part of the name, so the invalid bytes before it must not stop
    // the search.
    auto found = toolText(s.call("brindlex_find_files", {{"query", "-name"}, {"workspace_id", workspace.id}}));
    ASSERT_EQ(found["entries"].size(), 1u);
}

TEST_F(Encoding, UnencodableValuesAreFailures) {
    // A discarded value is what nlohmann's parser returns on failure. It has no JSON form, so the
    // array around it cannot be encoded either.
    const json broken = json::array({1, json(json::value_t::discarded)});
    EXPECT_FALSE(brindlex::agent::encodePretty(broken));
    EXPECT_FALSE(brindlex::agent::encodeCompact(broken));

    auto bxText = brindlex::bx::encodeJSON(broken);
    ASSERT_FALSE(bxText.ok());
    EXPECT_EQ(bxText.error().description(), "The result could not be written as JSON; nothing was printed");

    auto content = brindlex::mcp::textContent({{"entries", broken}});
    ASSERT_FALSE(content.ok());

    // The response keeps the request's identifier and says what went wrong.
    auto line = brindlex::mcp::McpServer::responseLine("s", brindlex::Result<json>(broken));
    EXPECT_EQ(line, R"({"error":{"code":-32000,"message":"Could not encode the response as JSON"},"id":"s","jsonrpc":"2.0"})"
                    "\n");
    // Here the result passed in is already a failure, so its own message is reported and not the
    // one for an unencodable response.
    auto failed = brindlex::mcp::McpServer::responseLine(7, content);
    EXPECT_EQ(json::parse(failed)["id"], 7);
    EXPECT_EQ(json::parse(failed)["error"]["message"], "Could not encode the result as JSON");
}

TEST(Utf8Check, AcceptsValidAndRejectsInvalidSequences) {
    // E0 80 AF is overlong as well: it spells "/" in three bytes where one is enough.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true}, {"plain", true}, {"\xE4\xB8\xAD\xE6\x96\x87", true}, {"\xF0\x9F\x98\x80", true},
        {"\xff", false}, {"\xC0\xAF", false} /* overlong "/" */, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false} /* surrogate */,
        {"\xF4\x90\x80\x80", false} /* above U+10FFFF */, {"\xE4\xB8", false} /* cut short */,
    };
    for (const auto& c : cases) EXPECT_EQ(brindlex::agent::isValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}
