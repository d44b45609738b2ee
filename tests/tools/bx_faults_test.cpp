// SPDX-License-Identifier: GPL-3.0-or-later
// bx on the journals and trees that users' machines leave behind: a torn last
// journal line, a huge broken token, a target taken while applying, an undo
// whose record was never written, a base folder that holds no "plans".
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "brindlex/core.h"
#include "support.h"

using namespace toolstest;

namespace {

// Runs bx as a separate command against a small workspace and damages the journal, a plan file or
// the tree between its steps. Identifiers flow from plan() to applied() and on to bx undo, while
// the cases judge the outcome by exit codes, by the tree compared with its first snapshot and by
// the statuses in the journal. All cases share one fixture and one registered workspace, so the
// loop at the end must clear the journal and rebuild the tree between them.
class BxFaults : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        ws = makeDir("ws");
        workspace = addWorkspace(ws);
        writeFile("ws/a.txt", "A");
        writeFile("ws/sub/b.txt", "B");
        // Taken once, after both files exist. The cases compare against it, so the files rebuilt
        // in the case loop must stay the same as these.
        before = snapshot(ws);
    }
    // Plans through bx and answers the plan's identifier.
    std::string plan(const json& operations) {
        json r = {{"schemaVersion", 1}, {"workspaceID", workspace.id}, {"operations", operations}};
        auto p = bx({"plan", writeFile("ops.json", r.dump()).string(), "--json"});
        // A failed expectation does not stop the helper, so the output is still parsed, and text
        // that is not JSON throws there.
        EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
        return json::parse(p.out)["plan"]["id"];
    }
    // Answers the transaction's identifier, which is what bx undo takes, not the plan's.
    std::string applied(const std::string& planID) {
        auto a = bx({"apply", planID, "--json"});
        EXPECT_EQ(a.exitCode, 0) << a.out << a.err;
        return json::parse(a.out)["transaction"]["id"];
    }
    // The statuses that bx history prints, oldest first.
    std::vector<std::string> statuses() {
        auto h = bx({"history"});
        EXPECT_EQ(h.exitCode, 0) << h.err;
        std::vector<std::string> out;
        // A copy with its own lifetime: looping directly over the element of the parsed temporary
        // would leave a dangling reference.
        const json list = json::parse(h.out)["transactions"];
        for (const auto& t : list) out.push_back(t["status"].get<std::string>());
        return out;
    }
    // The order matters to the cases below: the move to b.txt comes last, so blocking that target
    // stops the apply after two of three operations. A full apply leaves made, first.txt, b.txt
    // and an empty sub.
    json standardPlan() {
        return json::array({op("mkdir", std::nullopt, "made"), op("rename", "a.txt", "first.txt"),
                            op("move", "sub/b.txt", "b.txt")});
    }

    fs::path ws;
    brindlex::Workspace workspace;
    std::map<std::string, std::string> before;
};

using Statuses = std::vector<std::string>;

}  // namespace

TEST_F(BxFaults, CoreCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a torn last journal line leaves history and undo working",
         [&] {
             const std::string tx = applied(plan(standardPlan()));
             // A writer killed in its append leaves a half line.
             std::ofstream(base() / "transactions.jsonl", std::ios::app) << R"({"createdAt":"2025-03-01T09:30:00Z","id":"T)";
             // The half line is skipped, and one apply shows as two entries because history lists
             // each journal record, not each transaction.
             EXPECT_EQ(statuses(), (Statuses{"applying", "applied"}));
             auto u = bx({"undo", tx});
             EXPECT_EQ(u.exitCode, 0) << u.err;
             EXPECT_EQ(snapshot(ws), before);
             // The undo's record must be readable on its own, although the half line before it has
             // no newline.
             EXPECT_EQ(statuses(), (Statuses{"applying", "applied", "undone"}));
         }},
        {"a broken token is quoted only in part",
         [&] {
             const std::string id = brindlex::newUUID();
             writeFile("base/plans/" + id + ".json", "{\"id\":\"" + std::string(16384, 'x'));
             // Opened without append, so this broken line is the whole journal. Its newline makes
             // it a finished line, unlike the torn one above.
             std::ofstream(base() / "transactions.jsonl") << "{\"id\":\"" << std::string(16384, 'y') << "\n";
             auto a = bx({"apply", id});
             EXPECT_EQ(a.exitCode, 1);
             // Each broken token is 16384 characters long, so an error that quoted one in full
             // would far exceed 400.
             EXPECT_LT(a.err.size(), 400u) << a.err.size();
             EXPECT_EQ(statuses(), Statuses{});
         }},
        {"a target taken while applying: what was done is reversed, and the error says so",
         [&] {
             const std::string second = plan(standardPlan());
             // Written after planning, so the plan was made while the target was still free and
             // the clash appears only during the apply.
             writeFile("ws/b.txt", "late");
             auto b = bx({"apply", second});
             EXPECT_EQ(b.exitCode, 1);
             // Searching backwards from position 0 can match only at the start, so this checks the
             // prefix and leaves the cause after the colon open.
             EXPECT_EQ(b.err.rfind("bx: Applying stopped; the operations already done (2 of 3) were reversed and the "
                                   "workspace is unchanged: ",
                                   0),
                       0u)
                 << b.err;
             fs::remove(ws / "b.txt");
             EXPECT_EQ(snapshot(ws), before);
             // A reversed apply goes straight from applying to undone, with no applied record
             // between.
             EXPECT_EQ(statuses(), (Statuses{"applying", "undone"}));
         }},
        {"an undo whose record was never written is recorded by the retry",
         [&] {
             const std::string tx = applied(plan(standardPlan()));
             // The tree as the undo left it before it was killed.
             fs::rename(ws / "b.txt", ws / "sub" / "b.txt");
             // The steps are taken back from last to first: the move, this rename, then the
             // folder.
             fs::rename(ws / "first.txt", ws / "a.txt");
             fs::remove(ws / "made");
             // The journal still says applied while the tree is already back, so the undo must
             // accept finished work and add the record.
             auto u = bx({"undo", tx, "--json"});
             EXPECT_EQ(u.exitCode, 0) << u.out;
             EXPECT_EQ(json::parse(u.out)["transaction"]["status"], "undone");
             EXPECT_EQ(snapshot(ws), before);
         }},
        {"a base folder without plans: reads create nothing",
         [&] {
             fs::remove_all(base() / "plans");
             for (const char* command : {"roots", "history"}) {
                 auto r = bx({command, "--json"});
                 EXPECT_EQ(r.exitCode, 0) << command << ": " << r.out;
             }
             auto c = bx({"context", ws.string(), "--json"});
             EXPECT_EQ(c.exitCode, 0) << c.out;
             // Checked after all three commands, so a folder made by any of them fails the case.
             EXPECT_FALSE(fs::exists(base() / "plans"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no journal, or statuses() would also list the records of the case
        // before. Removing a missing file is no error.
        fs::remove(base() / "transactions.jsonl");
        c.run();
        // The whole tree goes, since a failed case may leave extra files. The path stays the same
        // because the workspace was registered with it.
        fs::remove_all(ws);
        fs::create_directories(ws);
        writeFile("ws/a.txt", "A");
        writeFile("ws/sub/b.txt", "B");
    }
}
