// SPDX-License-Identifier: GPL-3.0-or-later
// bx's writing commands: plan, apply and undo as one round trip that restores
// the tree, the journal that history prints, and the failures of each step.
#include <fstream>
#include <map>
#include <sstream>

#include "brindlex/core.h"
#include "support.h"

using namespace toolstest;

namespace {

// Drives bx's plan, apply, undo and history commands on a small workspace and checks exit codes,
// printed text and the tree on disk. SetUp registers the workspace and puts two files in it;
// request writes an operations file for that workspace, and run executes a command that must
// succeed and returns its parsed JSON. Identifiers carry the round trip: the plan's id goes to
// apply, and the transaction's id that apply prints goes to undo. Commands that must fail call bx
// directly, because run expects exit code 0. Snapshots taken before and after show whether a
// command changed the tree.
class BxWrite : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        ws = makeDir("ws");
        // The returned record supplies the id that request writes into each operations file, so
        // the workspace has to be registered before a request is made.
        workspace = addWorkspace(ws);
        writeFile("ws/a/one.txt", "one");
        writeFile("ws/b/two.txt", "two");
    }

    // Writes the request to a file and returns its path.
    fs::path request(const json& operations, int schemaVersion = 1) {
        // The operations and the schema version go in unchecked, so a test can pass wrong ones and
        // see how bx plan refuses them.
        json r = {{"schemaVersion", schemaVersion}, {"workspaceID", workspace.id}, {"operations", operations}};
        // The counter is raised before use: the first file is ops-1.json, the next ops-2.json.
        // Requests of one test can therefore exist side by side.
        return writeFile("ops-" + std::to_string(++counter) + ".json", r.dump(2));
    }

    // Uses EXPECT, not ASSERT, because GoogleTest's fatal checks need a function that returns
    // void. After a failure here the caller goes on with whatever value was parsed.
    json run(const std::vector<std::string>& args) {
        auto r = bx(args);
        EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(args) << ": " << r.out << r.err;
        // With exceptions off, unreadable output becomes a discarded value, so the check below can
        // show the text itself.
        auto j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out;
        return j;
    }

    fs::path ws;
    brindlex::Workspace workspace;
    int counter = 0;
};

}  // namespace

TEST_F(BxWrite, PlanApplyUndoRestoresTheTree) {
    const auto before = snapshot(ws);
    auto ops = json::array({op("mkdir", std::nullopt, "archive"), op("rename", "a/one.txt", "a/first.txt"),
                            op("move", "b/two.txt", "archive/two.txt")});
    // archive/ does not exist yet, so the move's parent check fails at planning.
    auto refused = bx({"plan", request(ops).string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "bx: Target's parent folder does not exist: archive/two.txt\n");

    // Only the third operation changes. The folder a/ is already there, so the parent check passes
    // now.
    ops[2] = op("move", "b/two.txt", "a/two.txt");
    auto planned = run({"plan", request(ops).string(), "--json"});
    const std::string planID = planned["plan"]["id"];
    EXPECT_EQ(planned["schemaVersion"], 1);
    EXPECT_EQ(planned["next"], "bx apply " + planID + " --json");
    // JSON arrays compare by position, so the plan must keep the operations in the order they were
    // requested.
    EXPECT_EQ(planned["plan"]["operations"], ops);
    EXPECT_EQ(planned["plan"]["workspace"]["id"], workspace.id);
    EXPECT_TRUE(fs::exists(base() / "plans" / (planID + ".json")));
    // Planning only stores the plan under base()/plans; the workspace must stay as it was until
    // apply.
    EXPECT_EQ(snapshot(ws), before) << "planning changed the tree";

    auto applied = run({"apply", planID, "--json"});
    const std::string txID = applied["transaction"]["id"];
    EXPECT_EQ(applied["transaction"]["status"], "applied");
    EXPECT_EQ(applied["transaction"]["planID"], planID);
    EXPECT_EQ(applied["next"], "bx undo " + txID + " --json");
    EXPECT_TRUE(fs::is_directory(ws / "archive"));
    EXPECT_TRUE(fs::exists(ws / "a/first.txt"));
    EXPECT_TRUE(fs::exists(ws / "a/two.txt"));
    EXPECT_FALSE(fs::exists(ws / "a/one.txt"));

    // There is no --json here, yet run parses the output, so this also checks that undo prints
    // JSON on success without the flag.
    auto undone = run({"undo", txID});
    EXPECT_EQ(undone["transaction"]["status"], "undone");
    EXPECT_EQ(undone["transaction"]["id"], txID);
    // plan and apply each name the following command in "next"; after an undo there is none to
    // name.
    EXPECT_FALSE(undone.contains("next"));
    EXPECT_EQ(snapshot(ws), before);

    // The second undo fails in both output forms: as a JSON object on standard output with --json,
    // and as a "bx: " line on standard error without it.
    auto again = bx({"undo", txID, "--json"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(json::parse(again.out), json({{"ok", false}, {"error", "This operation has already been undone and cannot be undone again"}}));
    auto againText = bx({"undo", txID});
    EXPECT_EQ(againText.err, "bx: This operation has already been undone and cannot be undone again\n");
    EXPECT_EQ(snapshot(ws), before);

    // history prints JSON without --json, oldest first.
    auto history = run({"history"});
    EXPECT_EQ(history["schemaVersion"], 1);
    // One transaction leaves three records, one for each status it passed through. The refused
    // plan and the two refused undos add none. The check is fatal because the lines below index
    // the array.
    ASSERT_EQ(history["transactions"].size(), 3u);
    EXPECT_EQ(history["transactions"][0]["status"], "applying");
    EXPECT_EQ(history["transactions"][1]["status"], "applied");
    EXPECT_EQ(history["transactions"][2]["status"], "undone");
}

TEST_F(BxWrite, ApplyTakesTheFirstIdentifierAndOnlyUUIDs) {
    auto first = run({"plan", request(json::array({op("mkdir", std::nullopt, "x")})).string()})["plan"]["id"].get<std::string>();
    auto second = run({"plan", request(json::array({op("mkdir", std::nullopt, "y")})).string()})["plan"]["id"].get<std::string>();
    // The extra identifier is ignored without an error: folder x appears and y does not.
    auto applied = run({"apply", first, second});
    EXPECT_EQ(applied["transaction"]["planID"], first);
    EXPECT_TRUE(fs::exists(ws / "x"));
    EXPECT_FALSE(fs::exists(ws / "y"));

    // A plan file placed outside the plans folder is never reached.
    writeFile("base/evil.json", "{}");
    // Joined to the plans folder as a path, the first identifier would lead to the file just
    // written. The third is a real plan's identifier with one character too many, so a check of
    // its beginning alone would let it pass.
    for (const std::string& id : {std::string("../evil"), std::string("plan-1"), first + "x", std::string("")}) {
        auto r = bx({"apply", id});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "bx: A plan identifier must be a UUID: " + id + "\n");
    }
    // A well-formed identifier without a plan fails in the core.
    auto missing = bx({"apply", brindlex::newUUID(), "--json"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(json::parse(missing.out)["ok"], false);
}

TEST_F(BxWrite, PlanFailuresChangeNothing) {
    const auto before = snapshot(ws);
    // fileText holds either the JSON to write or the path of a file that request has already
    // written; the loop tells them apart by the leading slash.
    struct Case {
        std::string name;
        std::string fileText;
        std::string message;  // empty: any message
    } cases[] = {
        {"not JSON", "{ nope", ""},
        {"operation without id", R"({"schemaVersion":1,"workspaceID":"ws","operations":[{"kind":"mkdir","to":"n"}]})", ""},
        {"unknown kind", R"({"schemaVersion":1,"workspaceID":"ws","operations":[{"id":"0E7B8C52-8E0B-4B7D-9C55-5B9A2F3F9E10","kind":"copy","to":"n"}]})", ""},
        {"no operations", R"({"schemaVersion":1,"workspaceID":"ws","operations":[]})", "A plan must have schemaVersion=1 and contain operations"},
        {"schema 2", request(json::array({op("mkdir", std::nullopt, "n")}), 2).string(), "A plan must have schemaVersion=1 and contain operations"},
        {"leaves root", request(json::array({op("mkdir", std::nullopt, "../n")})).string(), "Path leaves the workspace: ../n"},
        {"absolute", request(json::array({op("mkdir", std::nullopt, "/tmp/n")})).string(), "Paths must be relative to the workspace: /tmp/n"},
        {"target taken", request(json::array({op("move", "a/one.txt", "b/two.txt")})).string(), "Target already exists: b/two.txt"},
        {"source missing", request(json::array({op("move", "a/zero.txt", "b/zero.txt")})).string(), "Source does not exist: a/zero.txt"},
        {"move without from", request(json::array({op("move", std::nullopt, "b/x.txt")})).string(), "move requires from"},
    };
    for (const auto& c : cases) {
        // rfind with position 0 looks at the start of the text only. Inline texts share case.json,
        // which is written anew for each of them.
        fs::path file = c.fileText.rfind('/', 0) == 0 ? fs::path(c.fileText) : writeFile("case.json", c.fileText);
        auto r = bx({"plan", file.string(), "--json"});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        // With --json the failure is reported on standard output alone.
        EXPECT_EQ(r.err, "") << c.name;
        auto j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << c.name << ": " << r.out;
        EXPECT_EQ(j["ok"], false) << c.name;
        EXPECT_FALSE(j["error"].get<std::string>().empty()) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(j["error"], c.message) << c.name;
        }
    }
    EXPECT_EQ(snapshot(ws), before);
    // No refused request may leave a plan behind that apply could still find.
    EXPECT_TRUE(fs::is_empty(base() / "plans"));

    auto missingFile = bx({"plan", (root() / "nope.json").string()});
    EXPECT_EQ(missingFile.exitCode, 1);
    EXPECT_EQ(missingFile.err.rfind("bx: ", 0), 0u);
}

TEST_F(BxWrite, UsageLines) {
    struct Case {
        std::string command, usage;
    } cases[] = {
        {"plan", "Usage: bx plan <operations.json> --json"},
        {"apply", "Usage: bx apply <plan-id> --json"},
        {"undo", "Usage: bx undo <transaction-id> --json"},
        {"reveal", "Usage: bx reveal <path>"},
    };
    for (const auto& c : cases) {
        auto r = bx({c.command});
        // Exit code 2 means wrong usage. A well-formed command that fails gives 1, as the unknown
        // transaction below does.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "bx: " + c.usage + "\n");
        // The flag does not count as the missing argument, so the usage line is still the answer.
        auto j = bx({c.command, "--json"});
        EXPECT_EQ(json::parse(j.out, nullptr, false), json({{"ok", false}, {"error", c.usage}}));
    }
    auto unknown = bx({"undo", brindlex::newUUID()});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err.rfind("bx: No transaction to revert: ", 0), 0u);
}

// The application records its moves in a workspace as transactions; one of
// a name that is not UTF-8 is undone by bx like any other, and history shows
// it readably.
TEST_F(BxWrite, UndoOfAMoveOfANameThatIsNotUtf8) {
    // The byte EF opens a three-byte UTF-8 sequence, but "v" cannot continue one, so the name is
    // invalid.
    writeFile("ws/na\xefve", "naive");
    makeDir("ws/moved");
    const auto before = snapshot(ws);
    // The test moves the file itself and then records the move as applied, so undo has a
    // transaction to work on without plan or apply.
    fs::rename(ws / "na\xefve", ws / "moved" / "na\xefve");
    brindlex::Transaction t;
    t.id = brindlex::newUUID();
    t.planID = "tnl-" + brindlex::newUUID();
    t.workspaceID = workspace.id;
    t.status = "applied";
    t.createdAt = brindlex::now();
    t.operations = {{brindlex::newUUID(), brindlex::OpKind::move, std::string("na\xefve"), "moved/na\xefve"}};
    ASSERT_TRUE(brindlex::BrindlexCore::record(t).ok());

    auto history = run({"history", "--json"});
    // The single byte EF is printed as U+FFFD, which is EF BF BD in UTF-8. The replacement must
    // stay in the output: undo needs the original byte to find the file.
    EXPECT_EQ(history["transactions"][0]["operations"][0]["to"], "moved/na\xef\xbf\xbdve");
    auto undone = run({"undo", t.id, "--json"});
    EXPECT_EQ(undone["transaction"]["status"], "undone");
    EXPECT_EQ(snapshot(ws), before);
}
