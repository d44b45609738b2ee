// SPDX-License-Identifier: GPL-3.0-or-later
// The six tools of brindlex-mcp through a live server: results, failures,
// and the confinement of every path to the workspaces by its real location.
#include <fstream>

#include "brindlex/registry.h"
#include "support.h"

using namespace toolstest;

namespace {

// Whether a compact text holds its keys sorted at every level (nlohmann
// writes objects in key order; the server additionally escapes "/").
bool keysSorted(const std::string& text) {
    // Parsing sorts the keys, so dumping the value again gives the text a sorted writer would have
    // produced. Sent as {"b":1,"a":2}, the object comes back as {"a":2,"b":1} and the comparison
    // fails. Extra spaces fail it too, because dump() without arguments writes none.
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return false;
    std::string plain;
    // dump() leaves "/" unescaped, so the backslash of each "\/" is dropped before comparing;
    // otherwise any path in the answer would count as a difference.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') continue;
        plain += text[i];
    }
    return parsed.dump() == plain;
}

// Key order and escapes survive only in this unparsed string. toolText() returns a parsed value,
// in which the order the server wrote is already lost.
std::string rawText(const json& response) { return response["result"]["content"][0]["text"].get<std::string>(); }

// Each test gets one registered workspace, ws, beside an unregistered folder, outside, with links
// that cross the border, stay within it or lead nowhere.
class McpTools : public ToolsTest {
protected:
    void SetUp() override {
        // The base SetUp must run first: it creates the temporary root that makeDir() and
        // writeFile() build on, and points the registry's environment at it.
        ToolsTest::SetUp();
        ws = makeDir("ws");
        workspace = addWorkspace(ws);
        writeFile("ws/top.txt", "top");
        writeFile("ws/sub/inner.txt", "inner");
        outside = makeDir("outside");
        writeFile("outside/secret.txt", "secret");
        // dirlink and filelink sit inside the workspace by name but lead out of it, so a check on
        // the spelling of a path alone would let them through.
        fs::create_directory_symlink(outside, ws / "dirlink");
        fs::create_symlink(outside / "secret.txt", ws / "filelink");
        fs::create_symlink(ws / "sub/inner.txt", ws / "innerlink");
        // The target is never created; making a symbolic link does not require that it exists.
        fs::create_symlink(ws / "gone.txt", ws / "dangling");
    }

    fs::path ws, outside;
    brindlex::Workspace workspace;
    const std::string notAuthorised = "The folder is not inside an authorised workspace";
};

}  // namespace

TEST_F(McpTools, ListWorkspaces) {
    McpSession s;
    auto r = s.call("brindlex_list_workspaces", json::object());
    auto j = toolText(r);
    ASSERT_EQ(j["workspaces"].size(), 1u);
    EXPECT_EQ(j["workspaces"][0]["id"], workspace.id);
    EXPECT_EQ(j["workspaces"][0]["path"], ws.string());
    EXPECT_TRUE(keysSorted(rawText(r)));
    EXPECT_FALSE(r["result"].contains("isError"));

    // The removal happens in the test's process while the server keeps running, so the server can
    // only notice it by going back to the stored registry.
    ASSERT_TRUE(brindlex::WorkspaceRegistry::shared().remove(workspace.id));
    // Read afresh at every call.
    EXPECT_EQ(rawText(s.call("brindlex_list_workspaces", json::object())), R"({"workspaces":[]})");
}

TEST_F(McpTools, DirectoryContextListsHundredVisibleChildren) {
    // With 150 visible files, a result of exactly 100 shows the cap at work and not just the size
    // of the folder.
    for (int i = 0; i < 150; ++i) writeFile("ws/many/f" + std::to_string(i));
    writeFile("ws/many/.hidden");
    McpSession s;
    auto r = s.call("brindlex_directory_context", {{"path", (ws / "many").string()}});
    auto j = toolText(r);
    ASSERT_EQ(j["entries"].size(), 100u);
    // rfind(prefix, 0) == 0 is a "starts with" test. The prefix ends in "f", so .hidden would fail
    // it as well as any path from another folder.
    for (const auto& e : j["entries"]) EXPECT_EQ(e["path"].get<std::string>().rfind((ws / "many/f").string(), 0), 0u);
    EXPECT_TRUE(keysSorted(rawText(r)));
}

TEST_F(McpTools, DirectoryContextJudgesTheRealPath) {
    McpSession s(mcpProgram(), ws);  // relative paths start in the workspace
    struct Case {
        std::string path;
        std::string error;  // empty: succeeds
    } cases[] = {
        {ws.string(), ""},
        {"sub", ""},
        {"sub/../sub/", ""},
        {outside.string(), notAuthorised},
        {(ws / "dirlink").string(), notAuthorised},
        {(ws / "dirlink/..").string(), notAuthorised},  // the parent of the link's target
        {(ws / "sub/../dirlink").string(), notAuthorised},
        {(outside / "missing").string(), notAuthorised},
        {"/", notAuthorised},
    };
    // An empty error means the call must list something. Otherwise the whole answer is also
    // searched for "secret", since outside holds secret.txt and a refusal must not reveal its
    // name.
    for (const auto& c : cases) {
        auto r = s.call("brindlex_directory_context", {{"path", c.path}});
        if (c.error.empty()) {
            auto j = toolText(r);
            EXPECT_FALSE(j["entries"].empty()) << c.path;
        } else {
            EXPECT_EQ(errorMessage(r), c.error) << c.path;
            EXPECT_EQ(r.dump().find("secret"), std::string::npos) << c.path;
        }
    }
    // "~" is not expanded: from a folder outside, no workspace holds it.
    McpSession elsewhere(mcpProgram(), root());
    // Taken literally, "~" is a relative name below this session's working folder, the test root.
    // Only ws is registered, not the root, so all three are refused.
    for (const char* tilde : {"~", "~/ws", "~root"}) {
        EXPECT_EQ(errorMessage(elsewhere.call("brindlex_directory_context", {{"path", tilde}})), notAuthorised) << tilde;
    }
    // Entries carry the real path.
    auto viaDots = toolText(s.call("brindlex_directory_context", {{"path", (ws / "sub/../sub").string()}}));
    // The request was spelled with "sub/../sub", yet the entry must read ws/sub/inner.txt without
    // the detour.
    ASSERT_EQ(viaDots["entries"].size(), 1u);
    EXPECT_EQ(viaDots["entries"][0]["path"], (ws / "sub/inner.txt").string());

    // Inside a workspace the platform's failure comes through.
    auto missing = s.call("brindlex_directory_context", {{"path", (ws / "nothing").string()}});
    // The wording is left open, as it comes from the platform; it only has to exist and differ
    // from the refusal. The next check does the same for a file passed where a folder is needed.
    EXPECT_FALSE(errorMessage(missing).empty());
    EXPECT_NE(errorMessage(missing), notAuthorised);
    EXPECT_FALSE(errorMessage(s.call("brindlex_directory_context", {{"path", (ws / "top.txt").string()}})).empty());
    // A value of the wrong type is reported in the same words as an absent one.
    EXPECT_EQ(errorMessage(s.call("brindlex_directory_context", {{"path", 5}})), "Missing parameter: path");
    EXPECT_EQ(errorMessage(s.call("brindlex_directory_context", json::object())), "Missing parameter: path");
}

TEST_F(McpTools, FileInfo) {
    McpSession s;
    auto top = toolText(s.call("brindlex_file_info", {{"path", (ws / "top.txt").string()}}));
    EXPECT_EQ(top["entry"]["name"], "top.txt");
    // "top" was written without a line end, hence three bytes.
    EXPECT_EQ(top["entry"]["size"], 3);
    EXPECT_EQ(top["entry"]["kind"], "file");
    EXPECT_TRUE(top["entry"].contains("modifiedAt"));
    EXPECT_EQ(toolText(s.call("brindlex_file_info", {{"path", (ws / "sub").string()}}))["entry"]["kind"], "directory");

    // A link inside the workspace is described by its real target.
    auto inner = toolText(s.call("brindlex_file_info", {{"path", (ws / "innerlink").string()}}));
    // Five bytes is the length of "inner". A description of the link itself would show the link's
    // own path and a size taken from its target string.
    EXPECT_EQ(inner["entry"]["path"], (ws / "sub/inner.txt").string());
    EXPECT_EQ(inner["entry"]["size"], 5);

    // For dirlink/../outside/secret.txt the order of resolving matters. Following the link first
    // gives outside, ".." then gives the root, and the rest reaches the real secret. Collapsing
    // the dots as text would give ws/outside/secret.txt, which is inside the workspace and would
    // earn the "does not exist" answer instead.
    struct Case {
        std::string path, error;
    } cases[] = {
        {ws.string(), notAuthorised},  // the root's parent lies outside
        {(ws / "filelink").string(), notAuthorised},
        {(ws / "dirlink/secret.txt").string(), notAuthorised},
        {(ws / "dirlink/../outside/secret.txt").string(), notAuthorised},
        {(outside / "secret.txt").string(), notAuthorised},
        {(ws / "gone.txt").string(), "Path does not exist: " + (ws / "gone.txt").string()},
        {(ws / "dangling").string(), "Path does not exist: " + (ws / "dangling").string()},
        // Outside every workspace a missing path is refused like an existing
        // one, so the answer tells nothing about what exists there.
        {"/no/such/place", notAuthorised},
        {(outside / "missing.txt").string(), notAuthorised},
    };
    for (const auto& c : cases) {
        auto r = s.call("brindlex_file_info", {{"path", c.path}});
        EXPECT_EQ(errorMessage(r), c.error) << c.path;
        // No refusal may carry file details along with its message.
        EXPECT_EQ(r.dump().find("\"size\""), std::string::npos) << c.path;
    }
    // An empty string counts as missing, and so does an array.
    EXPECT_EQ(errorMessage(s.call("brindlex_file_info", {{"path", ""}})), "Missing parameter: path");
    EXPECT_EQ(errorMessage(s.call("brindlex_file_info", {{"path", json::array()}})), "Missing parameter: path");
}

TEST_F(McpTools, FindFiles) {
    // The names begin with a capital "Hit" while the query is "hit", so matches are found only if
    // case is ignored. 80 candidates and a requested limit of 500 show that the server holds the
    // result to 50.
    for (int i = 0; i < 80; ++i) writeFile("ws/found/Hit-" + std::to_string(i));
    // This name matches the query too, but it lies in node_modules and must not turn up.
    writeFile("ws/node_modules/hit-never");
    McpSession s;
    auto r = s.call("brindlex_find_files", {{"query", "hit"}, {"workspace_id", workspace.id}, {"limit", 500}});
    auto j = toolText(r);
    EXPECT_EQ(j["match"], "filename");
    EXPECT_EQ(j["entries"].size(), 50u);
    EXPECT_EQ(r.dump().find("hit-never"), std::string::npos);
    EXPECT_TRUE(keysSorted(rawText(r)));

    // With both parameters absent the message names query, so query is checked before
    // workspace_id.
    EXPECT_EQ(errorMessage(s.call("brindlex_find_files", json::object())), "Missing parameter: query");
    EXPECT_EQ(errorMessage(s.call("brindlex_find_files", {{"workspace_id", workspace.id}})), "Missing parameter: query");
    EXPECT_EQ(errorMessage(s.call("brindlex_find_files", {{"query", "hit"}})), "Missing parameter: workspace_id");
    EXPECT_EQ(errorMessage(s.call("brindlex_find_files", {{"query", "hit"}, {"workspace_id", "nope"}})), "Workspace not found: nope");
}

TEST_F(McpTools, CreatePlanRecordsAndChangesNothing) {
    McpSession s;
    // The caller supplies the operation ids, and the plan must return the operations unchanged,
    // ids included.
    json ops = json::array({{{"id", brindlex::newUUID()}, {"kind", "rename"}, {"from", "top.txt"}, {"to", "renamed.txt"}},
                            {{"id", brindlex::newUUID()}, {"kind", "mkdir"}, {"to", "made"}}});
    auto r = s.call("brindlex_create_plan", {{"workspace_id", workspace.id}, {"operations", ops}});
    auto j = toolText(r);
    EXPECT_EQ(j["next"], "Plan created only. It did not modify files. Show it to the user before execution.");
    EXPECT_EQ(j["plan"]["operations"], ops);
    EXPECT_EQ(j["plan"]["workspace"]["id"], workspace.id);
    // The plan is stored as a file named after its id, which is how the separate bx process can
    // find it later.
    EXPECT_TRUE(fs::exists(base() / "plans" / (j["plan"]["id"].get<std::string>() + ".json")));
    EXPECT_TRUE(fs::exists(ws / "top.txt"));
    EXPECT_FALSE(fs::exists(ws / "made"));
    EXPECT_TRUE(keysSorted(rawText(r)));

    // The plan is bx's to apply.
    auto applied = bx({"apply", j["plan"]["id"].get<std::string>()});
    // Only now may top.txt be renamed; the checks above have shown that creating the plan left the
    // workspace alone.
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(fs::exists(ws / "renamed.txt"));
    auto history = toolText(s.call("brindlex_transaction_history", json::object()));
    // The intent recorded before the first operation, then the result.
    ASSERT_EQ(history["transactions"].size(), 2u);
    // One apply leaves two records, listed in the order they were written.
    EXPECT_EQ(history["transactions"][0]["status"], "applying");
    EXPECT_EQ(history["transactions"][1]["status"], "applied");
}

TEST_F(McpTools, CreatePlanFailures) {
    McpSession s;
    const std::string needsOps = "A plan must have schemaVersion=1 and contain operations";
    // Absent operations and an empty array get the same answer. When the workspace is missing as
    // well, that is reported first.
    EXPECT_EQ(errorMessage(s.call("brindlex_create_plan", {{"workspace_id", workspace.id}})), needsOps);
    EXPECT_EQ(errorMessage(s.call("brindlex_create_plan", {{"workspace_id", workspace.id}, {"operations", json::array()}})), needsOps);
    EXPECT_EQ(errorMessage(s.call("brindlex_create_plan", {{"operations", json::array()}})), "Missing parameter: workspace_id");
    // In turn: text, an object and null in place of the array, then an operation without an id,
    // one with a malformed id, and one of an unknown kind. Only the presence of an error is
    // required, not its wording.
    for (const json& bad : {json("mkdir x"), json(json::object()), json(nullptr),
                            json::array({{{"kind", "mkdir"}, {"to", "x"}}}),
                            json::array({{{"id", "not-a-uuid"}, {"kind", "mkdir"}, {"to", "x"}}}),
                            json::array({{{"id", brindlex::newUUID()}, {"kind", "delete"}, {"to", "x"}}})}) {
        auto r = s.call("brindlex_create_plan", {{"workspace_id", workspace.id}, {"operations", bad}});
        EXPECT_FALSE(errorMessage(r).empty()) << bad.dump();
    }
    // "dirlink/x" contains no "..", but the link carries it to outside/x, so the target must be
    // judged after resolving links.
    auto escape = s.call("brindlex_create_plan",
                         {{"workspace_id", workspace.id},
                          {"operations", json::array({{{"id", brindlex::newUUID()}, {"kind", "mkdir"}, {"to", "dirlink/x"}}})}});
    EXPECT_EQ(errorMessage(escape), "Path leaves the workspace: dirlink/x");
    // Checked once at the end, this covers every failed call above: none may leave a plan behind.
    // is_empty() throws if the folder does not exist, so plans must be there even when unused.
    EXPECT_TRUE(fs::is_empty(base() / "plans"));
    EXPECT_FALSE(fs::exists(outside / "x"));
}

TEST_F(McpTools, TransactionHistoryEmptyAndDamaged) {
    McpSession s;
    EXPECT_EQ(rawText(s.call("brindlex_transaction_history", json::object())), R"({"transactions":[]})");
    // A damaged or torn line is passed over; the records around it stay.
    const std::string good = R"({"createdAt":"2025-03-01T09:30:00Z","id":"T","operations":[],"planID":"P","status":"applied","workspaceID":"ws"})";
    // The temporary stream is flushed and closed at the end of this statement, before the server
    // is asked. The last piece, 40 characters with no line end, stops right after the "id" key,
    // like a write that was cut off.
    std::ofstream(base() / "transactions.jsonl") << good << "\n{broken\n" << good.substr(0, 40);
    auto h = toolText(s.call("brindlex_transaction_history", json::object()));
    ASSERT_EQ(h["transactions"].size(), 1u);
    EXPECT_EQ(h["transactions"][0]["id"], "T");
}
