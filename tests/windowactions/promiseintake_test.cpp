// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving promised files from fake senders that write on threads of
// their own: three files moved in as one copy entry, a sender that stops
// (the time-out, shortened here, and its report), and a cancel that trashes
// what arrived. No staging folder is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <QTest>

#include "browser/pathutil.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "platform/trash.h"
#include "support.h"
#include "windowactions/itemactions.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// Writes `write` of its `promised` files after a short delay each, reporting
// each one; then goes quiet.
class FakeSender : public PromisedFileSource {
public:
    // `write` must not exceed the number of names, which are indexed up to it. A smaller value
    // leaves promises that are never kept; 0 gives a sender that stays silent.
    FakeSender(std::vector<std::string> names, int write) : names_(std::move(names)), write_(write) {}
    // The thread reads this object's members, so it has to end before they go. Destroying a
    // std::thread that is still joinable would also end the whole program.
    ~FakeSender() override {
        if (thread_.joinable()) thread_.join();
    }
    int promisedFileCount() const override { return static_cast<int>(names_.size()); }
    // Returns at once and calls `reader` later, from the worker thread. The closure keeps its own
    // copies of the destination and the reader. Call it once per sender: assigning over a running
    // thread ends the program.
    void receiveFiles(const QByteArray& destination, PromiseReader reader) override {
        thread_ = std::thread([this, destination, reader] {
            for (int i = 0; i < write_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const QByteArray file = childPath(destination, QByteArray::fromStdString(names_[i]));
                // The stream is a temporary, destroyed at the end of this statement, so the file
                // is flushed and closed before the reader hears of it. A named stream would still
                // be open at that point, and the receiver could move a file without its content.
                std::ofstream(file.toStdString()) << names_[i];
                reader(file, std::nullopt);
            }
        });
    }

private:
    std::vector<std::string> names_;
    int write_;
    std::thread thread_;
};

class PromiseIntake : public WindowTest {
protected:
    // Lists the staging folders, known by their name prefix, directly inside `rel`. An empty
    // result after a task means it tidied up after itself.
    std::vector<std::string> staging(const std::string& rel) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir / rel))
            if (e.path().filename().string().rfind(".bx-promise-", 0) == 0) out.push_back(e.path().string());
        return out;
    }
    // Looks in the home Trash by name, so the names used with it have to be distinctive.
    bool inTrash(const std::string& name) const { return fs::exists(platform::homeTrash().files() / name); }
};

TEST_F(PromiseIntake, ThreeFilesBecomeOneCopyEntry) {
    PaneState* pane = show("f");
    auto sender = std::make_shared<FakeSender>(std::vector<std::string>{"p1", "p2", "p3"}, 3);
    ItemActions::receivePromisedFiles(*window, {sender}, at("f"));
    ASSERT_TRUE(waitUntil([&] { return window->status() == QStringLiteral("已拖入 3 项"); }));
    // The status text and the end of the task are separate events, so both are waited for before
    // the folder is checked for leftovers.
    ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }));
    for (const char* n : {"p1", "p2", "p3"}) EXPECT_EQ(read(std::string("f/") + n), n);
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{at("f/p1"), at("f/p2"), at("f/p3")}));
    EXPECT_TRUE(staging("f").empty());
    // Three files reported one by one still make a single undo entry with three pairs, so one undo
    // takes back the whole drop.
    EXPECT_EQ(journal->undoableStack().size(), 1u);
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("拖入"));
    EXPECT_EQ(top->kind, UndoKind::copy);
    EXPECT_EQ(top->pairs.size(), 3u);
}

// A sender that goes quiet does not spoil what it did deliver: "got" is moved in and counted as a
// success, and the file still owed counts as one failure.
TEST_F(PromiseIntake, ASenderThatStopsIsReportedAfterTheTimeOut) {
    show("f");
    auto partial = std::make_shared<FakeSender>(std::vector<std::string>{"got", "never"}, 1);
    ItemActions::receivePromisedFiles(*window, {partial}, at("f"), {0.5, 0.02});
    ASSERT_TRUE(waitUntil([&] { return bool(window->taskReport()); }));
    EXPECT_EQ(window->taskReport()->title, QStringLiteral("拖入：成功 1 项，失败 1 项"));
    EXPECT_EQ(window->taskReport()->failures.at(0).reason, QStringLiteral("对方一直没有写出文件，已停止等待"));
    // A file that never came has no path of its own, so the failure points to the destination
    // folder.
    EXPECT_EQ(window->taskReport()->failures.at(0).url, at("f"));
    ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }));
    EXPECT_EQ(read("f/got"), "got");
    EXPECT_TRUE(staging("f").empty());

    // A sender that never writes: nothing to move, the report, no staging.
    window->setTaskReport(nullptr);
    window->setStatus("before");
    auto silent = std::make_shared<FakeSender>(std::vector<std::string>{"x"}, 0);
    ItemActions::receivePromisedFiles(*window, {silent}, at("f"), {0.2, 0.02});
    ASSERT_TRUE(waitUntil([&] { return bool(window->taskReport()); }));
    EXPECT_EQ(window->taskReport()->title, QStringLiteral("拖入：成功 0 项，失败 1 项"));
    // With nothing received there is no move to announce, so the status stays as it was and the
    // report alone tells of the failure.
    EXPECT_EQ(window->status(), QStringLiteral("before"));
    ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }));
    EXPECT_TRUE(staging("f").empty());
}

TEST_F(PromiseIntake, CancelTrashesWhatArrived) {
    show("f");
    auto sender = std::make_shared<FakeSender>(std::vector<std::string>{"arrived-1", "never-1"}, 1);
    ItemActions::receivePromisedFiles(*window, {sender}, at("f"));
    // The cancel has to fall between the first file and the one that never comes. Cancelling
    // before itemsDone reaches 1 could leave nothing to trash, and the check below would fail.
    ASSERT_TRUE(waitUntil([] {
        const auto& tasks = FileTaskCenter::shared().tasks();
        return !tasks.isEmpty() && tasks.first()->progress().itemsDone == 1;
    }));
    FileTaskCenter::shared().tasks().first()->cancel();
    ASSERT_TRUE(waitUntil([&] { return window->status() == QStringLiteral("已取消接收"); }));
    EXPECT_TRUE(inTrash("arrived-1"));
    EXPECT_FALSE(fs::exists(dir / "f/arrived-1"));
    EXPECT_TRUE(staging("f").empty());
    // What arrived never reached its destination, so there is nothing to undo, and a cancel the
    // user asked for is not reported as a failure.
    EXPECT_FALSE(journal->peekUndoable());
    EXPECT_FALSE(window->taskReport());
}

TEST_F(PromiseIntake, StagingThatCannotBeMadeIsReported) {
    show("f");
    auto sender = std::make_shared<FakeSender>(std::vector<std::string>{"x"}, 0);
    ItemActions::receivePromisedFiles(*window, {sender}, at("missing"));
    // Checked without waiting: the staging folder belongs inside the destination, which does not
    // exist, so the call fails before it returns and before any sender matters.
    EXPECT_EQ(window->status(), QStringLiteral("无法接收拖入的内容：文件或文件夹不存在"));
    ASSERT_TRUE(window->taskReport());
    EXPECT_EQ(window->taskReport()->title, QStringLiteral("无法接收拖入的内容"));
}

}  // namespace
