// SPDX-License-Identifier: GPL-3.0-or-later
// The undo journal file: what a hand-made or damaged file gives as the
// stack, when the journal reads the file again, what recording writes, and
// that a failed write never spoils the next record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>

#include "fileops/undojournal.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;

namespace {

// Builds one version 2 journal line without its line feed, so callers decide where lines end. The
// id goes into the paths as well: line("A") moves /a/A to /b/A. Whatever is passed as extra lands
// just before the closing brace, so it has to begin with a comma to keep the JSON valid.
std::string line(const std::string& id, const std::string& event = "applied", const std::string& kind = "move",
                 const std::string& extra = "") {
    return R"({"v":2,"id":")" + id + R"(","event":")" + event + R"(","name":"名","kind":")" + kind +
           R"(","pairs":[{"from":"/a/)" + id + R"(","to":"/b/)" + id + R"("}],"ts":"2025-01-01T00:00:00Z")" + extra + "}";
}

// Reduces a stack to its ids in stack order, oldest first, so one comparison checks membership and
// order together.
std::vector<QString> ids(const std::vector<UndoJournalEntry>& stack) {
    std::vector<QString> out;
    for (const auto& e : stack) out.push_back(e.id);
    return out;
}

class UndoJournalFile : public TempTree {
protected:
    std::filesystem::path file() const { return dir / "base" / "undo-journal.jsonl"; }
    // The folder is made before the file is put there; the text goes in exactly as given, without
    // an added line feed, which the torn and unterminated cases depend on.
    void write(const std::string& text) {
        std::filesystem::create_directories(dir / "base");
        put(file(), text);
    }
};

// A line that cannot be used is dropped by itself and its neighbours still count. For the usable
// ones the latest line of an id decides: "applied" puts the id on top, another event takes it off.
TEST_F(UndoJournalFile, DamagedAndMixedLinesGiveTheStack) {
    struct Case {
        const char* what;
        std::string text;
        // Expected ids, oldest first. With A, B, A undone, A again, the last line brings A back
        // above B, giving B, A. A second "applied" without an undo does the same and leaves no
        // duplicate. The torn case cuts B after 40 bytes, just behind its "name" key; the UTF-8
        // case overwrites byte 30, the "e" of "applied", with 0xFF.
        std::vector<QString> stack;
    } cases[] = {
        {"torn last line", line("A") + "\n" + line("B").substr(0, 40), {"A"}},
        {"last line without a line feed", line("A") + "\n" + line("B"), {"A", "B"}},
        {"blank lines", "\n\n" + line("A") + "\n\n\n" + line("B") + "\n\n", {"A", "B"}},
        {"unknown kind", line("A") + "\n" + line("X", "applied", "explode") + "\n" + line("B") + "\n", {"A", "B"}},
        {"applied, undone, applied", line("A") + "\n" + line("B") + "\n" + line("A", "undone") + "\n" + line("A") + "\n",
         {"B", "A"}},
        {"another event closes", line("A") + "\n" + line("B") + "\n" + line("A", "expired") + "\n", {"B"}},
        {"undone without applied", line("Z", "undone") + "\n" + line("A") + "\n", {"A"}},
        {"applied twice", line("A") + "\n" + line("B") + "\n" + line("A") + "\n", {"B", "A"}},
        {"date in another form", line("A") + "\n" + R"({"v":2,"id":"C","event":"applied","name":"n","kind":"move","pairs":[],"ts":"2025-01-01 00:00:00"})" + "\n", {"A"}},
        {"not UTF-8", line("A") + "\n" + line("Q").replace(30, 1, "\xff") + "\n", {"A"}},
    };
    for (const Case& c : cases) {
        write(c.text);
        // A new object for each case, so no stack from the previous text can leak into this one.
        UndoJournal journal(file());
        journal.syncFromDisk();
        EXPECT_EQ(ids(journal.undoableStack()), c.stack) << c.what;
    }
}

// fullReloadCount() tells a whole re-read from an answer out of memory. It should rise for the
// first look and for a line the journal did not write, and stay put after the journal's own record
// or an unchanged file.
TEST_F(UndoJournalFile, OutsideAppendReReadsOnceOwnAppendDoesNot) {
    write(line("A") + "\n");
    UndoJournal journal(file());
    ASSERT_TRUE(journal.peekUndoable());
    EXPECT_EQ(journal.fullReloadCount(), 1);
    ASSERT_TRUE(journal.record(QStringLiteral("移动"), UndoKind::move, {{at("x"), at("y")}}, std::nullopt,
                               std::nullopt, {}));
    // The recorded line is already known in memory, so this peek finds its entry with the count
    // still at 1.
    ASSERT_TRUE(journal.peekUndoable());
    EXPECT_EQ(journal.fullReloadCount(), 1);
    // Another process appends a line.
    ASSERT_TRUE(platform::appendLine(file(), line("OUT")).ok());
    auto top = journal.peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->id, QStringLiteral("OUT"));
    EXPECT_EQ(journal.fullReloadCount(), 2);
    // Nothing changed since the last peek, so asking again must not cost another read.
    journal.peekUndoable();
    EXPECT_EQ(journal.fullReloadCount(), 2);
}

TEST_F(UndoJournalFile, ShortWriteLeavesTheNextRecordReadable) {
    UndoJournal journal(file());
    ASSERT_TRUE(journal.record(QStringLiteral("一"), UndoKind::move, {{at("1"), at("2")}}, std::nullopt, std::nullopt, {}));
    // The hook stores half of the bytes asked for and reports that smaller number, as a filling
    // disk might. It stays in force for later writes until resetFsSyscalls() runs.
    platform::fsSyscalls().write = [](int fd, const void* buf, unsigned long count) -> long {
        return ::write(fd, buf, count / 2);
    };
    // EXPECT rather than ASSERT matters here: a failed ASSERT would leave the test before the
    // reset and let the halving hook reach later tests.
    EXPECT_FALSE(journal.record(QStringLiteral("二"), UndoKind::move, {{at("3"), at("4")}}, std::nullopt, std::nullopt, {}));
    platform::resetFsSyscalls();
    auto third = journal.record(QStringLiteral("三"), UndoKind::move, {{at("5"), at("6")}}, std::nullopt, std::nullopt, {});
    ASSERT_TRUE(third);
    // A second object knows nothing but the file, so it shows what really got stored: the first
    // and third records are readable, and the fragment of the second has not swallowed the third.
    UndoJournal fresh(file());
    fresh.syncFromDisk();
    ASSERT_EQ(fresh.undoableStack().size(), 2u);
    EXPECT_EQ(fresh.undoableStack()[0].name, QStringLiteral("一"));
    EXPECT_EQ(fresh.undoableStack()[1].id, *third);
}

TEST_F(UndoJournalFile, RecordingWritesVersionsAndIdentities) {
    UndoJournal journal(file());
    // A marker value: a refused record must leave it alone, a successful one must clear it.
    journal.lastFailedUndoID = QStringLiteral("OLD");
    // Without pairs there is nothing to undo, so record() refuses and does not even create the
    // file.
    EXPECT_FALSE(journal.record(QStringLiteral("空"), UndoKind::move, {}, std::vector<UndoStep>{}, std::nullopt, {}));
    EXPECT_EQ(journal.lastFailedUndoID, QStringLiteral("OLD"));
    EXPECT_FALSE(std::filesystem::exists(file()));

    put(dir / "copy.txt", "c");
    // Made-up numbers. copy.txt exists on disk with an identity of its own, so reading 77 and 88
    // back proves where the value came from.
    FileIdentity given{77, 88};
    ASSERT_TRUE(journal.record(QStringLiteral("拷贝"), UndoKind::copy,
                               {{at("src.txt"), at("copy.txt")}, {at("gone0"), at("gone")}}, std::nullopt,
                               QStringLiteral("TX"), {{at("copy.txt"), given}}));
    EXPECT_FALSE(journal.lastFailedUndoID);
    // An empty list of steps is not the same as no list: passing one makes a version 3 entry,
    // while std::nullopt above makes version 2.
    ASSERT_TRUE(journal.record(QStringLiteral("步骤"), UndoKind::move, {{at("m1"), at("m2")}}, std::vector<UndoStep>{},
                               std::nullopt, {}));
    UndoJournal fresh(file());
    auto all = fresh.readAllEntries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].v, 2);
    EXPECT_FALSE(all[0].steps);
    EXPECT_EQ(all[0].collabTxID, QStringLiteral("TX"));
    EXPECT_EQ(all[0].pairs[0].identity, given);     // from the map, no lstat
    EXPECT_FALSE(all[0].pairs[1].identity);         // destination gone
    EXPECT_EQ(all[1].v, 3);
    ASSERT_TRUE(all[1].steps);
    EXPECT_FALSE(all[1].pairs[0].identity);  // moves carry none
    std::string text = slurp(file());
    // One line feed per record, so two records give exactly two. Absent values are left out of the
    // JSON altogether, which is why the word null must not occur either.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.find("null"), std::string::npos);
}

// A path keeps its bytes: one that is not UTF-8 goes in as the state files'
// lossless path text and comes back as itself; lines written before that
// (plain UTF-8 paths) read as they did.
TEST_F(UndoJournalFile, PathsThatAreNotTextKeepTheirBytesAndOldLinesStillRead) {
    // The old line has accents and a bare percent sign in its paths; both must come back as they
    // stand and not be taken for an escape.
    write(R"({"v":2,"id":"OLD","event":"applied","name":"移动","kind":"move","pairs":[{"from":"/a/café 100%.txt","to":"/b/café 100%.txt"}],"ts":"2025-01-01T00:00:00Z","skipped":["/a/ü"]})"
          "\n");
    UndoJournal journal(file());
    auto old = journal.peekUndoable();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->pairs, (std::vector<std::pair<QByteArray, QByteArray>>{{"/a/café 100%.txt", "/b/café 100%.txt"}}));
    ASSERT_EQ(journal.readAllEntries().size(), 1u);
    EXPECT_EQ(journal.readAllEntries()[0].skipped, std::vector<QByteArray>{"/a/ü"});

    // A lone 0xE9 or 0xEF followed by these letters is not valid UTF-8. The second name also has a
    // literal percent sign, which must survive next to the escaped byte.
    const QByteArray odd = at("caf") + QByteArray("\xe9.txt"), naive = at("na\xefve 100%");
    ASSERT_TRUE(journal.record(QStringLiteral("重命名"), UndoKind::rename, {{at("a.txt"), odd}}, std::nullopt,
                               std::nullopt, {}));
    auto top = journal.peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->pairs, (std::vector<std::pair<QByteArray, QByteArray>>{{at("a.txt"), odd}}));
    // Steps hold their own copies of the paths, so the same odd bytes are sent through them as
    // well as through the plain pairs.
    std::vector<UndoStep> steps{UndoStep{UndoKind::move, {UndoPair{naive, odd, {}, {}, {}, {}, {}}}}};
    ASSERT_TRUE(journal.record(QStringLiteral("移动"), UndoKind::move, {{naive, odd}}, steps, std::nullopt, {}));

    UndoJournal fresh(file());
    auto all = fresh.readAllEntries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].pairs[0].to, odd);
    EXPECT_EQ(all[2].pairs[0].from, naive);
    ASSERT_TRUE(all[2].steps);
    EXPECT_EQ((*all[2].steps)[0].pairs[0].from, naive);
    EXPECT_EQ((*all[2].steps)[0].pairs[0].to, odd);
    EXPECT_EQ(slurp(file()).find("\xef\xbf\xbd"), std::string::npos);  // no replacement characters
}

TEST_F(UndoJournalFile, DeviceReadsInEitherWidth) {
    // The first device is a negative 32-bit number: -2 reads as 0xFFFFFFFE, or 4294967294. The
    // second is above the signed 64-bit maximum and needs an exact unsigned read; as a double,
    // 18446744073709551000 would round to 2^64, which no longer fits in 64 bits.
    write(R"({"v":2,"id":"N","event":"applied","name":"n","kind":"trash","pairs":[{"from":"/a","to":"/b","identity":{"dev":-2,"ino":5}}],"ts":"2025-01-01T00:00:00Z"})"
          "\n"
          R"({"v":2,"id":"W","event":"applied","name":"n","kind":"trash","pairs":[{"from":"/c","to":"/d","identity":{"dev":18446744073709551000,"ino":6}}],"ts":"2025-01-01T00:00:00Z"})"
          "\n");
    UndoJournal journal(file());
    auto all = journal.readAllEntries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].pairs[0].identity->device, 0xFFFFFFFEull);
    EXPECT_EQ(all[1].pairs[0].identity->device, 18446744073709551000ull);
}

TEST_F(UndoJournalFile, PeekGathersTheDetailsOfTheNewestEntry) {
    UndoJournal journal(file());
    // After the two paths a pair holds identity, size, modification time, then the tags before and
    // after. The first step fills the file details, the second the tags alone.
    std::vector<UndoStep> steps{
        UndoStep{UndoKind::create, {UndoPair{at("n"), at("n"), FileIdentity{1, 2}, 5, 99, {}, {}}}},
        UndoStep{UndoKind::tags, {UndoPair{at("t"), at("t"), {}, {}, {}, QStringList{"A"}, QStringList{"A", "B"}}}},
    };
    ASSERT_TRUE(journal.record(QStringLiteral("新建"), UndoKind::create, {{at("n"), at("n")}}, steps, std::nullopt, {}));
    auto r = journal.peekUndoable();
    ASSERT_TRUE(r);
    // peekUndoable() gathers the details of all steps into maps keyed by path, so n from the first
    // step and t from the second are both found here; the steps themselves stay available beside
    // the maps.
    EXPECT_EQ(r->identities.at(at("n")), (FileIdentity{1, 2}));
    EXPECT_EQ(r->sizes.at(at("n")), 5);
    EXPECT_EQ(r->mtimes.at(at("n")), 99);
    EXPECT_EQ(r->tagChanges.at(at("t")).after, (QStringList{"A", "B"}));
    ASSERT_TRUE(r->steps);
    EXPECT_EQ(r->steps->size(), 2u);
}

}  // namespace
