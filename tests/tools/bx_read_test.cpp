// SPDX-License-Identifier: GPL-3.0-or-later
// bx's reading commands as an agent uses them: help and unknown commands,
// roots, context, find and stat, with their failures on stderr or as an
// ErrorResult on stdout.
#include <algorithm>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

using namespace toolstest;

namespace {

// Compared with the whole of bx's stdout, so the blank lines, the spacing and the final newline
// all count. A change to the program's help text needs the same change here.
const std::string kHelp =
    "Brindlex local collaboration tool (bx)\n\n"
    "Read-only: bx roots --json | bx context <folder> --json | bx find <keyword> --root <ID> --json | bx stat <path> --json | bx reveal <path>\n"
    "Write: bx plan <operations.json> --json | bx apply <plan-id> --json | bx undo <transaction-id> --json\n\n"
    "Every call stays inside the workspaces the user authorised in Brindlex; writes are planned first, then applied, and can be undone.\n";

// The keys of the outermost object of a pretty-printed text, in print order.
std::vector<std::string> topLevelKeys(const std::string& text) {
    // Works on the raw text because a comparison of parsed objects says nothing about the order in
    // which the keys were printed.
    std::vector<std::string> keys;
    size_t pos = 0;
    // The pattern is a newline, exactly two spaces and a quote, so keys of nested objects, which
    // are indented further, do not match. In "{\n  \"error\": …" it is found at 1, the name starts
    // at 1 + 4 = 5 and its closing quote is at 10, which gives "error". Text printed on one line
    // yields no keys.
    while ((pos = text.find("\n  \"", pos)) != std::string::npos) {
        size_t start = pos + 4;
        size_t end = text.find('"', start);
        keys.push_back(text.substr(start, end - start));
        pos = end;
    }
    return keys;
}

// The third argument turns exceptions off: malformed output becomes a discarded value and a
// non-fatal failure that shows the text, and the caller carries on with that value.
json parsed(const ProcessResult& r) {
    auto j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << r.out;
    return j;
}

// Checks a failure in text mode: stdout stays empty and stderr holds exactly the message, with one
// "bx: " in front even when the message spans two lines. Status 1 is a request that was refused or
// failed; the usage tests pass 2.
void expectFailure(const ProcessResult& r, const std::string& message, int status = 1) {
    EXPECT_EQ(r.exitCode, status) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bx: " + message + "\n");
}

// The counterpart for JSON mode: the streams swap roles, and the message carries no "bx: " prefix.
// Comparing the whole object rules out extra keys, and the key list then pins "error" before "ok"
// in the printed text.
void expectJsonFailure(const ProcessResult& r, const std::string& message, int status = 1) {
    EXPECT_EQ(r.exitCode, status);
    EXPECT_EQ(r.err, "");
    auto j = parsed(r);
    EXPECT_EQ(j, json({{"ok", false}, {"error", message}}));
    EXPECT_EQ(topLevelKeys(r.out), (std::vector<std::string>{"error", "ok"}));
}

class BxRead : public ToolsTest {};

}  // namespace

TEST_F(BxRead, HelpIsPrintedForNoArgumentHelpAndDashDashHelp) {
    // Further arguments after the help command are ignored, and "--json" does not turn the help
    // into JSON.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}, {"help", "--json"}, {"--help", "extra"}}) {
        auto r = bx(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kHelp) << ::testing::PrintToString(args);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(BxRead, UnknownCommandsFail) {
    // Command names are matched exactly: "-h" is no short form of "--help", and a capital letter
    // makes "Roots" a different word from "roots".
    expectFailure(bx({"-h"}), "Unknown command: -h", 2);
    expectFailure(bx({"Roots"}), "Unknown command: Roots", 2);
    // "--json" in the command position is the command, and JSON mode is on.
    expectJsonFailure(bx({"--json"}), "Unknown command: --json", 2);
    expectJsonFailure(bx({"frobnicate", "--json"}), "Unknown command: frobnicate", 2);
}

// Unknown options and values of the wrong form are usage errors: status 2,
// the reason and the usage line, and the command does nothing.
TEST_F(BxRead, UsageErrorsExitTwo) {
    auto ws = makeDir("ws");
    addWorkspace(ws);
    writeFile("ws/a.txt");
    const std::string find = "Usage: bx find <keyword> --root <workspace ID> [--limit N] --json";
    // The expected message includes the usage line where the command has one; roots and history
    // report the bad option alone. The twenty-digit limit consists of digits only but exceeds the
    // 64-bit range, and it gets the same message as "abc".
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"find", "a", "--root", "ws", "--limit", "abc"}, "The value of --limit must be a whole number: abc\n" + find},
        {{"find", "a", "--root", "ws", "--limit", "1.5"}, "The value of --limit must be a whole number: 1.5\n" + find},
        {{"find", "a", "--root", "ws", "--limit", "99999999999999999999"},
         "The value of --limit must be a whole number: 99999999999999999999\n" + find},
        {{"find", "a", "--root", "ws", "--limit"}, "The option --limit needs a value\n" + find},
        {{"find", "a", "--limit", "--root", "ws"}, "The option --limit needs a value\n" + find},
        {{"find", "a", "--root", "ws", "--verbose"}, "Unknown option: --verbose\n" + find},
        {{"find", "a", "-n", "3", "--root", "ws"}, "Unknown option: -n\n" + find},
        {{"context", ws.string(), "--verbose"}, "Unknown option: --verbose\nUsage: bx context <folder> --json"},
        {{"stat", ws.string(), "--limit", "3"}, "Unknown option: --limit\nUsage: bx stat <path> --json"},
        {{"roots", "--all"}, "Unknown option: --all"},
        {{"history", "-v"}, "Unknown option: -v"},
        {{"plan", "--dry-run", "ops.json"}, "Unknown option: --dry-run\nUsage: bx plan <operations.json> --json"},
        {{"apply"}, "Usage: bx apply <plan-id> --json"},
    };
    // Each case runs twice, as text and with "--json" added at the end. For the case that ends in
    // "--limit" this also shows that a following option is not taken as the value: the message
    // stays "needs a value".
    for (const Case& c : cases) {
        expectFailure(bx(c.args), c.message, 2);
        // Within this loop the name hides the json type, so JSON values cannot be built here
        // directly.
        std::vector<std::string> json = c.args;
        json.push_back("--json");
        expectJsonFailure(bx(json), c.message, 2);
    }
    // "--" ends the options: what follows is an operand, even with a dash.
    writeFile("ws/-v");
    // "--json" has to stand before the "--"; after it, it would count as another operand.
    auto dashed = bx({"stat", "--json", "--", (ws / "-v").string()});
    EXPECT_EQ(dashed.exitCode, 0) << dashed.err;
}

TEST_F(BxRead, VersionAndClosedPipe) {
    auto version = bx({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.starts_with("bx ")) << version.out;
    EXPECT_EQ(version.err, "");

    // A reader that is already gone (bx find … | head): bx ends quietly.
    auto ws = makeDir("ws");
    auto workspace = addWorkspace(ws);
    for (int i = 0; i < 40; ++i) writeFile("ws/file-" + std::to_string(i) + ".txt");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"find", "file", "--root", workspace.id, "--json"}, {"history", "--json"}, {"--help"}}) {
        const std::string program = bxProgram().string();
        // The read end of the stdout pipe is closed before the fork, so no process holds a reader
        // and the child's first write to stdout meets a broken pipe every time. With a real reader
        // that quits early the outcome would depend on timing.
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        ::close(out[0]);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::close(err[0]);
            // The pointers borrow from program and args, which both live until execv replaces the
            // process. execv does not modify the strings, so the const_cast is harmless, and it
            // needs the null pointer added at the end.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        std::string stderrText;
        char buffer[512];
        // The loop ends at end of file, which comes once every write end is closed, so the parent
        // must have closed its own err[1] first. Reading before waitpid keeps a child with much to
        // say from blocking on a full pipe.
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) stderrText.append(buffer, size_t(n));
        ::close(err[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by SIGPIPE would not count as exited, so this check tells a handled
        // broken pipe from the default signal death. The status check after it also catches the
        // 127 of a failed execv.
        EXPECT_TRUE(WIFEXITED(status)) << args.front();
        EXPECT_EQ(WEXITSTATUS(status), 0) << args.front();
        EXPECT_EQ(stderrText, "") << args.front();
    }
}

TEST_F(BxRead, RootsWithoutWorkspaces) {
    // An empty registry is no error: text mode prints a hint on stdout with status 0, and JSON
    // mode gives an empty array rather than leaving the key out.
    auto text = bx({"roots"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "No collaboration workspace has been authorised yet. Add one in the Brindlex settings.\n");
    auto j = bx({"roots", "--json"});
    EXPECT_EQ(j.exitCode, 0);
    EXPECT_EQ(parsed(j), json({{"schemaVersion", 1}, {"workspaces", json::array()}}));
    // Reading creates nothing.
}

TEST_F(BxRead, RootsListsWorkspacesInRegistryOrder) {
    auto a = addWorkspace(makeDir("Docs"));
    // Shares its last path component with the first folder, so the two ids would collide; the
    // second is expected to become "docs-2".
    auto b = addWorkspace(makeDir("other/Docs"));
    auto text = bx({"roots"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, a.id + "\t" + a.name + "\t" + a.path + "\n" + b.id + "\t" + b.name + "\t" + b.path + "\n");

    auto r = bx({"roots", "--json"});
    auto j = parsed(r);
    ASSERT_EQ(j["workspaces"].size(), 2u);
    EXPECT_EQ(j["workspaces"][0]["id"], a.id);
    EXPECT_EQ(j["workspaces"][1]["id"], "docs-2");
    EXPECT_EQ(j["workspaces"][1]["path"], b.path);
    // Slashes are written escaped; dates in the ISO form with a Z.
    EXPECT_NE(r.out.find("\\/"), std::string::npos);
    EXPECT_EQ(j["workspaces"][0]["createdAt"].get<std::string>().back(), 'Z');
}

TEST_F(BxRead, ContextListsAtMostHundredVisibleChildren) {
    auto ws = makeDir("ws");
    addWorkspace(ws);
    // With 150 visible files the cap of 100 is reached. The checks below hold for whichever
    // hundred are listed, so the test does not fix the selection or its order.
    for (int i = 0; i < 150; ++i) writeFile("ws/f" + std::to_string(i) + ".txt");
    writeFile("ws/.hidden");
    auto r = bx({"context", ws.string()});  // JSON without --json
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto j = parsed(r);
    EXPECT_EQ(j["schemaVersion"], 1);
    EXPECT_EQ(j["path"], ws.string());
    EXPECT_EQ(j["workspace"]["path"], ws.string());
    ASSERT_EQ(j["entries"].size(), 100u);
    for (const auto& e : j["entries"]) {
        EXPECT_EQ(e["kind"], "file");
        EXPECT_EQ(e["size"], 1);
        EXPECT_NE(e["name"], ".hidden");
    }
    EXPECT_EQ(topLevelKeys(r.out), (std::vector<std::string>{"entries", "path", "schemaVersion", "workspace"}));
}

TEST_F(BxRead, ContextResolvesDotTildeAndRelativeOperands) {
    auto ws = makeDir("home/proj");
    addWorkspace(ws);
    makeDir("home/proj/sub");
    // Each operand is resolved from the case's own working folder. "~/proj" runs from root(),
    // where a reading relative to that folder would not lead to the workspace.
    struct Case {
        std::string operand;
        fs::path cwd;
        std::string expected;
    } cases[] = {
        {".", ws, ws.string()},
        {"sub/../sub/./", ws, (ws / "sub").string()},
        {"~/proj", root(), ws.string()},
        {"~", ws / "sub", home().string()},  // the home folder itself is no workspace
        {"~nosuchuser-bx/x", ws, (ws / "~nosuchuser-bx/x").string()},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.cwd = c.cwd;
        auto r = bx({"context", c.operand, "--json"}, o);
        // The expected path doubles as a marker: home() contains the workspace but is not inside
        // it, so this case must fail instead of returning a path.
        if (c.expected == home().string()) {
            expectJsonFailure(r, "The folder is not inside an authorised workspace");
            continue;
        }
        if (c.operand.rfind("~nosuchuser", 0) == 0) {
            // Left unexpanded and taken relative: inside the workspace, but missing.
            EXPECT_EQ(r.exitCode, 1) << c.operand;
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << c.operand << ": " << r.out << r.err;
        EXPECT_EQ(parsed(r)["path"], c.expected) << c.operand;
    }
}

TEST_F(BxRead, ContextRefusesFoldersOutsideAndReportsListingFailures) {
    auto ws = makeDir("a/ws");
    addWorkspace(ws);
    auto outside = makeDir("outside");
    writeFile("outside/secret.txt");
    fs::create_directory_symlink(outside, ws / "link");
    writeFile("a/ws/file.txt");

    expectFailure(bx({"context", outside.string()}), "The folder is not inside an authorised workspace");
    // The parent of a workspace is outside it.
    expectFailure(bx({"context", (root() / "a").string()}), "The folder is not inside an authorised workspace");
    // A link inside the workspace that leads outside is judged by its target.
    auto viaLink = bx({"context", (ws / "link").string(), "--json"});
    expectJsonFailure(viaLink, "The folder is not inside an authorised workspace");
    // The refusal must not reveal what the folder outside holds, not even a file name such as
    // secret.txt.
    EXPECT_EQ(viaLink.out.find("secret"), std::string::npos);
    // A file is no folder: the listing failure passes through.
    auto file = bx({"context", (ws / "file.txt").string()});
    // Only the status, the empty stdout and the "bx: " prefix are checked, which leaves the
    // wording of the listing error open.
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(file.err.rfind("bx: ", 0), 0u);
    expectFailure(bx({"context"}), "Usage: bx context <folder> --json", 2);
}

TEST_F(BxRead, FindHonoursLimitsAndPrunedFolders) {
    auto ws = makeDir("ws");
    auto w = addWorkspace(ws);
    // Spreads 250 files over ten folders, 25 in each, so that there are more matches than the
    // largest limit allows. The names start with "Match" while the query is "match", so the search
    // has to ignore case.
    for (int i = 0; i < 250; ++i) writeFile("ws/d" + std::to_string(i % 10) + "/Match-" + std::to_string(i) + ".txt");
    // Without a limit 50 results come back. Values outside 1 to 200 are moved to the nearer bound
    // instead of being refused: 0 and -5 give 1, and 1000 gives 200. A leading plus sign is
    // accepted.
    struct Case {
        std::vector<std::string> limit;
        size_t expected;
    } cases[] = {
        {{}, 50}, {{"--limit", "0"}, 1}, {{"--limit", "-5"}, 1}, {{"--limit", "1000"}, 200}, {{"--limit", "+3"}, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"find", "match", "--root", w.id};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        auto r = bx(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto j = parsed(r);
        EXPECT_EQ(j["results"].size(), c.expected) << ::testing::PrintToString(c.limit);
    }
}

TEST_F(BxRead, FindSkipsHiddenAndPrunedFoldersAndListsMatchingFolders) {
    auto ws = makeDir("ws");
    auto w = addWorkspace(ws);
    // Every file in a skipped folder has a name that matches "REP", so its absence from the
    // results can only come from the skipping. q1.txt lies in a matching folder but is not
    // expected, because the name is compared and not the path.
    writeFile("ws/node_modules/report-a.txt");
    writeFile("ws/.git/report-b.txt");
    writeFile("ws/.build/report-c.txt");
    writeFile("ws/deep/node_modules/report-d.txt");
    writeFile("ws/.report-hidden.txt");
    writeFile("ws/Reports/q1.txt");
    writeFile("ws/Reports/report-2024.txt");
    // Options may come before the query.
    auto r = bx({"find", "--root", w.id, "REP", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto j = parsed(r);
    EXPECT_EQ(j["query"], "REP");
    EXPECT_EQ(j["match"], "filename");
    EXPECT_EQ(j["workspace"]["id"], w.id);
    // Collected in a set because the order of the results is not part of this check.
    std::set<std::string> names;
    for (const auto& e : j["results"]) names.insert(e["name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"Reports", "report-2024.txt"}));
    EXPECT_EQ(topLevelKeys(r.out), (std::vector<std::string>{"match", "query", "results", "schemaVersion", "workspace"}));

    // The pruned folder itself stays out of the results too, even when the query is its exact
    // name.
    auto none = bx({"find", "node_modules", "--root", w.id});
    EXPECT_EQ(parsed(none)["results"], json::array());
}

TEST_F(BxRead, FindUsageAndUnknownWorkspace) {
    const std::string usage = "Usage: bx find <keyword> --root <workspace ID> [--limit N] --json";
    expectFailure(bx({"find", "q", "--root"}), "The option --root needs a value\n" + usage, 2);
    // Here "ws" is used up as the value of --root, so no keyword is left and the plain usage line
    // is printed.
    expectFailure(bx({"find", "--root", "ws"}), usage, 2);
    expectFailure(bx({"find", "q"}), usage, 2);
    expectJsonFailure(bx({"find", "--json", "--root"}), "The option --root needs a value\n" + usage, 2);
    // A well-formed call that names an unknown workspace is a failed request, hence status 1 and
    // no usage line.
    expectFailure(bx({"find", "q", "--root", "nope"}), "Workspace not found: nope");
}

TEST_F(BxRead, StatDescribesItemsInsideOnly) {
    auto ws = makeDir("ws");
    addWorkspace(ws);
    writeFile("ws/five.txt", "12345");
    // The link is made before its target exists, which a symbolic link allows; the next line
    // creates the file outside the workspace.
    fs::create_symlink(root() / "outside.txt", ws / "out-link");
    writeFile("outside.txt");

    // The workspace folder itself counts as inside the workspace.
    auto rootStat = bx({"stat", ws.string()});
    ASSERT_EQ(rootStat.exitCode, 0) << rootStat.err;
    EXPECT_EQ(parsed(rootStat)["kind"], "directory");

    auto file = parsed(bx({"stat", (ws / "five.txt").string(), "--json"}));
    EXPECT_EQ(file["path"], (ws / "five.txt").string());
    EXPECT_EQ(file["name"], "five.txt");
    EXPECT_EQ(file["kind"], "file");
    EXPECT_EQ(file["size"], 5);
    EXPECT_TRUE(file.contains("modifiedAt"));

    auto missing = bx({"stat", (ws / "gone.txt").string()});
    ASSERT_EQ(missing.exitCode, 0);
    // A missing item inside a workspace is not a failure. It is reported with status 0 and kind
    // "file", and the exact comparison shows that size and modifiedAt are left out, which is what
    // sets it apart from an existing file.
    EXPECT_EQ(parsed(missing), json({{"path", (ws / "gone.txt").string()}, {"name", "gone.txt"}, {"kind", "file"}}));

    expectFailure(bx({"stat", (root() / "outside.txt").string()}), "The target is not inside an authorised workspace");
    // The link's own path lies inside the workspace, but the decision follows its target.
    expectFailure(bx({"stat", (ws / "out-link").string()}), "The target is not inside an authorised workspace");
    // The unknown option is reported ahead of the missing path, although both are wrong here.
    expectFailure(bx({"stat", "--only-options"}), "Unknown option: --only-options\nUsage: bx stat <path> --json", 2);
}
