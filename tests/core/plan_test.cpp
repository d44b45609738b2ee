// SPDX-License-Identifier: GPL-3.0-or-later
// Planning and the path resolver.
#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/paths.h"
#include "brindlex/registry.h"
#include "support.h"

using namespace brindlex;
using testing_support::errorText;

namespace {

// Each call draws a fresh id, so two operations built from the same arguments still carry
// different ids. A test that compares operations later has to keep the object it sent.
BrindlexOperation op(OpKind k, std::optional<std::string> from, std::string to) {
    return BrindlexOperation{newUUID(), k, std::move(from), std::move(to)};
}

// Gives each test one authorised workspace holding a.txt and an empty folder sub. The tables below
// depend on exactly this content: "sub" is a taken target, "a.txt" is a file and so cannot be a
// parent, and "gone.txt" does not exist.
class PlanTest : public testing_support::TempFixture {
protected:
    void SetUp() override {
        TempFixture::SetUp();
        // The expected messages are literal Chinese text, so the language is fixed before any
        // error is rendered.
        Loc::shared().installForRendering("zh-Hans");
        ws = folder("ws");
        file("ws/a.txt", "A");
        folder("ws/sub");
        auto w = WorkspaceRegistry::shared().add(ws);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty id.
        ASSERT_TRUE(w.ok()) << errorText(w);
        id = w->id;
    }
    // Adds each is_regular_file() result as 0 or 1. The iterator throws if "plans" is missing;
    // adding the workspace in SetUp has already created it.
    size_t planFiles() const {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(base() / "plans")) n += e.is_regular_file();
        return n;
    }
    std::filesystem::path ws;
    std::string id;
};

}  // namespace

TEST(ResolveRelative, Table) {
    const std::filesystem::path root = "/nonexistent-root/ws";
    struct Case {
        // A std::string with an explicit length, because one case holds a NUL byte at which a
        // plain C string would end.
        std::string text;
        const char* result;  // nullptr: the error below
        const char* error;
    };
    const std::vector<Case> cases = {
        {"a.txt", "/nonexistent-root/ws/a.txt", nullptr},
        {"sub/../x.txt", "/nonexistent-root/ws/x.txt", nullptr},
        {"./a/./b/", "/nonexistent-root/ws/a/b", nullptr},
        {"", "/nonexistent-root/ws", nullptr},
        {"~/x", "/nonexistent-root/ws/~/x", nullptr},
        {"../x", nullptr, "路径越界：../x"},
        {"sub/../../ws2/x", nullptr, "路径越界：sub/../../ws2/x"},
        {"/tmp/x", nullptr, "必须使用工作区内相对路径：/tmp/x"},
        {std::string("a\0b", 3), nullptr, nullptr},
    };
    Loc::shared().installForRendering("zh-Hans");
    for (const auto& c : cases) {
        // The root does not exist, so the results come from the text alone. In "sub/../../ws2/x"
        // the first ".." cancels "sub" and the second climbs above the root, so it is refused even
        // though "ws2" starts with the same letters as "ws".
        auto r = resolveRelative(c.text, root);
        if (c.result) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << errorText(r);
            EXPECT_EQ(r->string(), c.result);
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            // The NUL case sets neither result nor error, so only the start of its message is
            // compared: rfind with position 0 can match nowhere else.
            if (c.error) EXPECT_EQ(r.error().description(), c.error);
            else EXPECT_EQ(r.error().description().rfind("路径越界：", 0), 0u);
        }
    }
}

// Errors quote the path as the request wrote it, while the comparison uses the resolved one:
// "sub/../x" collides with the "x" of the earlier mkdir. Parents, in contrast, must already be on
// disk, so a folder planned by an earlier operation does not count.
TEST_F(PlanTest, RequestsThatFail) {
    struct Case {
        const char* name;
        PlanRequest request;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"schema 2", {2, id, {op(OpKind::mkdir, std::nullopt, "n")}}, "计划必须为 schemaVersion=1 且包含操作"},
        {"no operations", {1, id, {}}, "计划必须为 schemaVersion=1 且包含操作"},
        {"unknown workspace", {1, "nope", {op(OpKind::mkdir, std::nullopt, "n")}}, "未找到工作区：nope"},
        {"mkdir then move into it",
         {1, id, {op(OpKind::mkdir, std::nullopt, "new"), op(OpKind::move, "a.txt", "new/a.txt")}},
         "目标父目录不存在：new/a.txt"},
        {"duplicate target",
         {1, id, {op(OpKind::mkdir, std::nullopt, "x"), op(OpKind::move, "a.txt", "sub/../x")}},
         "目标已存在：sub/../x"},
        {"target on disk", {1, id, {op(OpKind::mkdir, std::nullopt, "sub")}}, "目标已存在：sub"},
        {"target is the root", {1, id, {op(OpKind::mkdir, std::nullopt, "")}}, "目标已存在："},
        {"leaves the root", {1, id, {op(OpKind::mkdir, std::nullopt, "../x")}}, "路径越界：../x"},
        {"absolute", {1, id, {op(OpKind::mkdir, std::nullopt, "/tmp/x")}}, "必须使用工作区内相对路径：/tmp/x"},
        {"move without from", {1, id, {op(OpKind::move, std::nullopt, "b.txt")}}, "move 需要 from"},
        {"rename without from", {1, id, {op(OpKind::rename, std::nullopt, "b.txt")}}, "rename 需要 from"},
        {"missing source", {1, id, {op(OpKind::move, "gone.txt", "b.txt")}}, "源文件不存在：gone.txt"},
        {"source outside", {1, id, {op(OpKind::move, "../ws", "b")}}, "路径越界：../ws"},
        {"source is the root", {1, id, {op(OpKind::move, "", "sub/ws")}}, "路径越界："},
        {"parent is a file", {1, id, {op(OpKind::mkdir, std::nullopt, "a.txt/x")}}, "目标父目录不存在：a.txt/x"},
        {"second fails, first fine",
         {1, id, {op(OpKind::mkdir, std::nullopt, "fine"), op(OpKind::mkdir, std::nullopt, "no/such/x")}},
         "目标父目录不存在：no/such/x"},
    };
    for (const auto& c : cases) {
        auto r = BrindlexCore::plan(c.request);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().description(), c.error) << c.name;
    }
    // Checked once after the loop, so a plan file left by any of the cases would show. The last
    // case matters most here: its first operation is valid, yet neither a partial plan nor the
    // folder "fine" may appear.
    EXPECT_EQ(planFiles(), 0u);
    EXPECT_FALSE(std::filesystem::exists(ws / "fine"));
}

TEST_F(PlanTest, AcceptedRequestsAreStoredUnchanged) {
    const std::vector<std::vector<BrindlexOperation>> accepted = {
        {op(OpKind::mkdir, std::nullopt, "sub/../x.txt")},        // ".." removed textually
        {op(OpKind::rename, "a.txt", "sub/b.txt")},                // rename may change folder
        {op(OpKind::mkdir, "missing/file.txt", "made")},           // mkdir ignores from
        {op(OpKind::move, "a.txt", "sub/a.txt"), op(OpKind::move, "a.txt", "c.txt")},  // sources not compared
        {op(OpKind::mkdir, std::nullopt, "~")},
    };
    for (const auto& ops : accepted) {
        auto r = BrindlexCore::plan(PlanRequest{1, id, ops});
        ASSERT_TRUE(r.ok()) << errorText(r);
        EXPECT_TRUE(isUUID(r->id));
        // The operations come back as they were sent: "sub/../x.txt" is not shortened to "x.txt",
        // and the source that mkdir ignores is kept.
        EXPECT_EQ(r->operations, ops);
        EXPECT_EQ(r->workspace.path, ws.string());
        const auto file = base() / "plans" / (r->id + ".json");
        ASSERT_TRUE(std::filesystem::exists(file));
        auto back = planFromJson(nlohmann::json::parse(testing_support::readAll(file)));
        ASSERT_TRUE(back.ok());
        // Compares what was written to disk with what was returned. Workspace equality includes
        // its date, so a date that lost precision in the file would fail here.
        EXPECT_EQ(back.value(), r.value());
    }
    // Planning changes nothing inside the workspace.
    EXPECT_FALSE(std::filesystem::exists(ws / "x.txt"));
    EXPECT_FALSE(std::filesystem::exists(ws / "made"));
    EXPECT_TRUE(std::filesystem::exists(ws / "a.txt"));
}
