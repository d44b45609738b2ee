// SPDX-License-Identifier: GPL-3.0-or-later
// The path rule both tools share, where the two could drift apart: a
// relative operand read from a current folder that has been removed.
#include <unistd.h>

#include "agentjson/workspacepath.h"
#include "brindlex-mcp/tools.h"
#include "bx/cli.h"
#include "support.h"

using namespace toolstest;

namespace {

class WorkspacePath : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        ws = makeDir("ws");
        addWorkspace(ws);
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        saved = buf;
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(saved.c_str()), 0);
        ToolsTest::TearDown();
    }
    fs::path ws;
    std::string saved;
};

std::string mcpFailure(const std::string& tool, const json& arguments) {
    auto r = brindlex::mcp::callTool(tool, arguments);
    return r ? std::string() : r.error().description();
}

}  // namespace

TEST_F(WorkspacePath, RelativeOperandFromARemovedCurrentFolderFailsAlikeInBothTools) {
    const fs::path gone = makeDir("ws/gone");
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    fs::remove(gone);

    auto absolute = brindlex::agent::absoluteFromCurrentFolder("x");
    ASSERT_FALSE(absolute);
    const std::string expected = absolute.error().description();
    EXPECT_EQ(absolute.error(), brindlex::Error::system(ENOENT, "."));

    EXPECT_EQ(brindlex::bx::run({"context", "x"}).err, "bx: " + expected + "\n");
    EXPECT_EQ(brindlex::bx::run({"stat", "x"}).err, "bx: " + expected + "\n");
    EXPECT_EQ(mcpFailure("brindlex_directory_context", {{"path", "x"}}), expected);
    EXPECT_EQ(mcpFailure("brindlex_file_info", {{"path", "x"}}), expected);
    // An absolute operand never needs the current folder.
    EXPECT_TRUE(brindlex::bx::run({"stat", ws.string()}).err.empty());
}
