// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary ledger: its file, damaged files set aside, failed writes,
// what recovery drops and keeps, the alert's text and the answers, and the
// partial copies of a killed copy that the next start removes.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileops/executor.h"
#include "browser/pathutil.h"
#include "fileops/templedger.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

// The tests play the part of a program that starts after an interrupted run. They park files under
// hidden names, write the ledger by hand or through TempLedger::add, then call prepareRecovery and
// pass its lists to restore. What counts afterwards is both the files on disk and the entries left
// in the ledger. The ledger lies outside the folder made for each test, so SetUp has to clear it
// before every one.
class LedgerTest : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        fs::create_directories(TempLedger::file().parent_path());
        // The prefix also matches damaged ledgers set aside by an earlier test, which would
        // otherwise spoil the count of asides.
        for (auto& e : fs::directory_iterator(TempLedger::file().parent_path()))
            if (e.path().filename().string().rfind("temp-ledger", 0) == 0) fs::remove(e.path());
    }
    // An entry as a previous run of the program left it.
    static std::string entryJson(const std::string& id, const fs::path& temp, const fs::path& original) {
        // Has neither a kind nor a pid, unlike the copy entry further down. The paths go in
        // unescaped, so test names must not contain quotes or backslashes.
        return "{\"id\":\"" + id + "\",\"temp\":\"" + temp.string() + "\",\"original\":\"" + original.string() +
               "\",\"ts\":\"2026-01-02T03:04:05Z\"}";
    }
    // Replaces the whole file without going through add, so the entries do not count as made by
    // this process.
    static void writeLedger(const std::vector<std::string>& entries) {
        std::string s = "[";
        for (size_t i = 0; i < entries.size(); ++i) s += (i ? "," : "") + entries[i];
        put(TempLedger::file(), s + "]");
    }
    // Parks `name` in dir under a hidden name, as an interrupted run would.
    std::string park(const std::string& name, const std::string& id) {
        // Only the hidden file is created here. The returned entry has no effect until the caller
        // writes it to the ledger.
        fs::path temp = dir / (".bx-rename-" + id);
        put(temp, "original " + name);
        return entryJson(id, temp, dir / name);
    }
    // Gives a fixed id of the usual 36 characters, so id(7) ends in 000000000007. The buffer of 40
    // also holds the closing zero.
    static std::string id(int n) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "00000000-0000-0000-0000-%012d", n);
        return buf;
    }
};

TEST_F(LedgerTest, NoFileShowsNothingAndWritesNothing) {
    EXPECT_TRUE(TempLedger::prepareRecovery().empty());
    // Looking for something to recover must not create an empty ledger.
    EXPECT_FALSE(fs::exists(TempLedger::file()));
}

TEST_F(LedgerTest, AddAndRemoveKeepTheFileForm) {
    auto a = TempLedger::add(at(".bx-x"), at("x"));
    ASSERT_TRUE(a.has_value());
    // The length of a UUID with hyphens and without braces.
    EXPECT_EQ(a->size(), 36);
    EXPECT_EQ(*a, a->toUpper());
    auto b = TempLedger::add(at(".bx-y"), at("y"));
    std::string text = slurp(TempLedger::file());
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.find("\\/"), std::string::npos);  // slashes written escaped
    EXPECT_EQ(text.find('\n'), std::string::npos);
    auto all = TempLedger::entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].temp, at(".bx-x"));
    EXPECT_EQ(all[1].original, at("y"));
    // add gives nullopt when it fails, and remove accepts that as nothing to do, so the file stays
    // the same byte for byte.
    TempLedger::remove(std::nullopt);
    EXPECT_EQ(slurp(TempLedger::file()), text);
    TempLedger::remove(QStringLiteral("not-there"));
    EXPECT_EQ(TempLedger::entries(), all);
    TempLedger::remove(a);
    TempLedger::remove(b);
    // Removing the last entry leaves an empty list, not a missing file.
    EXPECT_EQ(slurp(TempLedger::file()), "[]");
}

// The byte E9 followed by nothing is not valid UTF-8, yet a file name may contain it. The path
// must come back with the same bytes, or recovery would look for another file.
TEST_F(LedgerTest, BytesThatAreNotUtf8AreKeptAndAFailedWriteAddsNothing) {
    auto odd = TempLedger::add(at(".bx-odd"), at("caf\xe9"));
    ASSERT_TRUE(odd.has_value());
    ASSERT_EQ(TempLedger::entries().size(), 1u);
    EXPECT_EQ(TempLedger::entries()[0].original, at("caf\xe9"));
    TempLedger::remove(odd);
    auto first = TempLedger::add(at(".bx-a"), at("a"));
    std::string before = slurp(TempLedger::file());
    // Only the write call fails, as on a full disk. add must then return nothing and leave the
    // previous ledger readable.
    platform::fsSyscalls().write = [](int, const void*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_FALSE(TempLedger::add(at(".bx-b"), at("b")).has_value());
    platform::resetFsSyscalls();
    EXPECT_EQ(slurp(TempLedger::file()), before);
}

TEST_F(LedgerTest, UndecodableFileCountsAsEmptyAndIsSetAsideBeforeAWrite) {
    // The first entry is well formed and its file exists, the second has a short id and no time.
    // The list is judged as a whole, so the good entry is not offered either.
    std::string damaged = "[" + park("a", id(1)) + ",{\"id\":\"x\",\"temp\":\"/t\",\"original\":\"/o\"}]";
    put(TempLedger::file(), damaged);
    EXPECT_TRUE(TempLedger::prepareRecovery().empty());
    EXPECT_TRUE(TempLedger::entries().empty());
    ASSERT_TRUE(TempLedger::add(at(".bx-new"), at("new")).has_value());
    int asides = 0;
    for (auto& e : fs::directory_iterator(TempLedger::file().parent_path())) {
        if (e.path().filename().string().rfind("temp-ledger.json.corrupt-", 0) == 0) {
            ++asides;
            // The damaged ledger survives unchanged under its new name, and so does the
            // information in it.
            EXPECT_EQ(slurp(e.path()), damaged);
        }
    }
    EXPECT_EQ(asides, 1);
    EXPECT_EQ(TempLedger::entries().size(), 1u);
}

// Four cases: the hidden file is gone from a folder that exists; the folder itself is absent, as
// with an unmounted volume; the original place is free; it is taken. Only the first entry is
// dropped, since an absent folder may come back.
TEST_F(LedgerTest, RecoveryDropsOnlyWhatIsCertainlyGone) {
    std::string gone = entryJson(id(1), dir / ".bx-rename-gone", dir / "gone");
    std::string unmounted = entryJson(id(2), "/nonexistent-volume/folder/.bx-rename-x", "/nonexistent-volume/folder/x");
    std::string free = park("free.txt", id(3));
    put(dir / "taken.txt", "someone else");
    std::string taken = park("taken.txt", id(4));
    writeLedger({gone, unmounted, free, taken});
    auto lists = TempLedger::prepareRecovery();
    ASSERT_EQ(lists.free.size(), 1u);
    ASSERT_EQ(lists.taken.size(), 1u);
    EXPECT_EQ(lists.free[0].original, at("free.txt"));
    auto left = TempLedger::entries();
    ASSERT_EQ(left.size(), 3u);  // only the one whose folder is there went
    // The list now begins with id 2, so the dropped entry was id 1.
    EXPECT_EQ(left[0].id, QString::fromStdString(id(2)));
}

TEST_F(LedgerTest, RecoverySkipsEntriesOfThisProcess) {
    // The hidden file exists and its origin is free, so this entry would be offered if it came
    // from an earlier run. It belongs to work in progress and must be left alone.
    put(dir / ".bx-rename-running", "r");
    ASSERT_TRUE(TempLedger::add(at(".bx-rename-running"), at("running")).has_value());
    EXPECT_TRUE(TempLedger::prepareRecovery().empty());
    EXPECT_EQ(TempLedger::entries().size(), 1u);
}

TEST_F(LedgerTest, AlertTextFiveAndSix) {
    // At most five names are listed. Five files give a heading and 5 lines, so 6; six files give
    // the same 6 and a line for the one left over, so 7.
    for (int count : {5, 6}) {
        std::vector<std::string> entries;
        for (int i = 0; i < count; ++i) entries.push_back(park("f" + std::to_string(i), id(10 + i)));
        writeLedger(entries);
        QString text = TempLedger::alertInformativeText(TempLedger::prepareRecovery());
        QStringList lines = text.split('\n');
        EXPECT_EQ(lines[0], QStringLiteral("下面这些文件的原件暂存在了同一文件夹里的隐藏文件中，可以放回原来的位置："));
        EXPECT_EQ(lines[1], QStringLiteral("\u00B7 f0"));
        EXPECT_EQ(lines.size(), count == 5 ? 6 : 7) << text.toStdString();
        if (count == 6) {
            EXPECT_EQ(lines[6], QStringLiteral("……另有 1 项"));
        }
    }
    // The ledger still holds the six entries of the last round. f0 now counts as taken, which adds
    // the closing paragraph about 1 item.
    put(dir / "f0", "now taken");
    QString text = TempLedger::alertInformativeText(TempLedger::prepareRecovery());
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("\n\n其中 1 项的原位置已经有了别的文件，不会覆盖：会改成同一文件夹里的「名称（找回的原件）」。")));
    EXPECT_TRUE(text.contains(QStringLiteral("\u00B7 f1\n")));
}

TEST_F(LedgerTest, RestoreAnswers) {
    // Both the original name and the first retrieval name are occupied, so restoring has to go on
    // to the name with 2. The number follows the marker and precedes the extension.
    put(dir / "报告.pdf", "occupier");
    put(dir / "报告（找回的原件）.pdf", "earlier");
    put(dir / "plain", "occupier");
    writeLedger({park("free.txt", id(1)), park("报告.pdf", id(2)), park("plain", id(3))});
    auto lists = TempLedger::prepareRecovery();
    // Later: nothing changes.
    std::string before = slurp(TempLedger::file());
    EXPECT_TRUE(TempLedger::restore(lists, RecoveryChoice::later).empty());
    EXPECT_EQ(slurp(TempLedger::file()), before);
    // Something appears at the free origin after the alert was built.
    put(dir / "free.txt", "appeared");
    // The lists are older than the file that has just appeared, so restore must check the place
    // again instead of relying on them. free.txt is not overwritten, its entry stays for another
    // time, and it is missing from the returned paths.
    auto shown = TempLedger::restore(lists, RecoveryChoice::restore);
    EXPECT_EQ(slurp(dir / "free.txt"), "appeared");
    EXPECT_EQ(slurp(dir / "报告（找回的原件） 2.pdf"), "original 报告.pdf");
    EXPECT_EQ(slurp(dir / "plain（找回的原件）"), "original plain");
    EXPECT_EQ(shown, (std::vector<QByteArray>{at("报告（找回的原件） 2.pdf"), at("plain（找回的原件）")}));
    auto left = TempLedger::entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, QString::fromStdString(id(1)));
    // Reveal: under a retrieval name, never at the origin.
    auto again = TempLedger::prepareRecovery();
    // The origin is occupied by now, so the fresh lists have the entry as taken. The returned path
    // is the one to show to the user.
    shown = TempLedger::restore(again, RecoveryChoice::reveal);
    EXPECT_EQ(shown, std::vector<QByteArray>{at("free（找回的原件）.txt")});
    EXPECT_TRUE(TempLedger::entries().empty());
}

// A recovered original of a long name keeps within NAME_MAX: the name is
// shortened at a character boundary, the marker and extension kept.
TEST_F(LedgerTest, RecoveredNameOfALongNameFitsNameMax) {
    std::string han;
    // Each character takes 3 bytes, so the stem has 249 and the full names 253 and 251. Both are
    // valid names, but the marker adds 21 bytes and goes past a NAME_MAX of 255. With .txt there
    // is room for 230 bytes of stem, which is 76 whole characters or 228 bytes.
    for (int i = 0; i < 83; ++i) han += "\xe6\x96\x87";
    const std::string marker = "（找回的原件）";
    for (const std::string& name : {han + ".txt", han + "ab"}) {
        put(dir / name, "occupier");
        writeLedger({park(name, id(7))});
        const auto shown = TempLedger::restore(TempLedger::prepareRecovery(), RecoveryChoice::restore);
        ASSERT_EQ(shown.size(), 1u) << name;
        const std::string made = lastComponent(shown.front()).toStdString();
        EXPECT_LE(made.size(), std::size_t(NAME_MAX));
        const std::string ext = name.ends_with(".txt") ? ".txt" : "";
        EXPECT_TRUE(made.ends_with(marker + ext)) << made;
        // What remains of the stem must be whole 3-byte characters. The ab of the second name is
        // cut off with the rest, as it stood at the end.
        EXPECT_EQ((made.size() - marker.size() - ext.size()) % 3, 0u) << "cut inside a character";
        EXPECT_EQ(slurp(dir / made), "original " + name);
        EXPECT_EQ(slurp(dir / name), "occupier");
        EXPECT_TRUE(TempLedger::entries().empty());
        fs::remove(dir / made);
    }
}

}  // namespace

namespace {

class PartialCopyTest : public LedgerTest {};

// Directory order is not fixed, so callers compare the size or sort first.
std::vector<std::string> hiddenNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".bx-", 0) == 0) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

// A copy killed midway leaves its hidden partial copy; the next start's
// recovery removes it, and only it: a user's item of the same look, one that
// is not in the ledger, and a copy whose writer still runs all stay.
TEST_F(PartialCopyTest, AKilledCopyIsRemovedAtTheNextStartAndNothingElse) {
    fs::create_directories(dir / "src");
    writeLarge(dir / "src" / "big", 24);
    fs::create_directories(dir / "into");
    // Looks just like a partial copy but has no ledger entry. Recovery must go by the ledger and
    // not by the name.
    const std::string userName = ".bx-copy-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    put(dir / "into" / userName, "the user's own file");
    // The child reports through this pipe that data has been written, so the kill comes in the
    // middle of the copy without any guess about timing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The replacement call below must be a lambda without captures, so it reaches the descriptor
    // through a static variable.
    static int readyFd;
    readyFd = ready[1];
    pid_t child = ::fork();
    if (child == 0) {
        // After the first chunk, say so and wait to be killed.
        platform::fsSyscalls().copy_file_range = [](int, long long*, int out, long long*, unsigned long,
                                                    unsigned) -> long {
            // Real bytes reach the destination before the signal, so the hidden file is a true
            // partial copy. The child then pauses and never returns to the code that would finish
            // or clean up.
            if (::write(out, "partial", 7) != 7 || ::write(readyFd, "x", 1) != 1) ::_exit(3);
            ::pause();
            ::_exit(4);
        };
        FileOps::TransferState s(TransferMode::copy);
        FileOps::executeTransfer({at("src/big"), at("into/big"), false}, s);
        ::_exit(5);
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its own write end, so if the child exits early the read returns 0 and
    // the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The user's file and the partial copy of the child. SIGKILL cannot be caught, so no cleanup
    // ran, and waitpid has reaped the child, so its pid no longer counts as running.
    ASSERT_EQ(hiddenNames(dir / "into").size(), 2u);

    // A partial copy of a process that still runs (this one, as another
    // instance would be) is left alone.
    const fs::path running = dir / "into" / ".bx-copy-11111111-2222-3333-4444-555555555555";
    put(running, "in progress");
    // The pid is that of the test's parent, which is alive and is not this process, so the entry
    // stands for another running instance.
    std::string runningEntry = "{\"id\":\"" + id(7) + "\",\"temp\":\"" + running.string() + "\",\"original\":\"" +
                               (dir / "src" / "big").string() +
                               "\",\"ts\":\"2026-01-02T03:04:05Z\",\"kind\":\"copy\",\"pid\":" +
                               std::to_string(::getppid()) + "}";
    std::string ledger = slurp(TempLedger::file());
    ASSERT_EQ(ledger.back(), ']');
    // Drops the closing bracket and appends after a comma. This relies on the list not being
    // empty, which holds because the killed child left its entry.
    put(TempLedger::file(), ledger.substr(0, ledger.size() - 1) + "," + runningEntry + "]");

    TempLedger::RecoveryLists lists = TempLedger::prepareRecovery();
    // The abandoned partial copy is deleted without asking: its source still exists, so there is
    // nothing to offer the user.
    EXPECT_TRUE(lists.empty());
    std::vector<std::string> left = hiddenNames(dir / "into");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{userName, running.filename().string()}));
    EXPECT_EQ(slurp(dir / "into" / userName), "the user's own file");
    // The child's entry went together with its file, and the running copy keeps its own.
    ASSERT_EQ(TempLedger::entries().size(), 1u);
    EXPECT_EQ(TempLedger::entries()[0].temp.toStdString(), running.string());
    EXPECT_FALSE(fs::exists(dir / "into" / "big"));
    EXPECT_TRUE(fs::exists(dir / "src" / "big"));
}
