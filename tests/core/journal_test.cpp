// SPDX-License-Identifier: GPL-3.0-or-later
// The transaction journal: appending, the whole-file and backward readers,
// and several processes appending at once.
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/json.h"
#include "brindlex/paths.h"
#include "support.h"

using namespace brindlex;
using testing_support::errorText;
using testing_support::readAll;

namespace {

// Date and operation id are fixed, so two calls with the same arguments give equal transactions.
// Tests use this to compare the file with line(tx("A")) byte for byte.
Transaction tx(const std::string& id, const std::string& status = "applied", std::string to = "x") {
    return Transaction{id, "P-" + id, "ws", status, *parseDate("2025-03-01T09:30:00Z"),
                       {{"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F", OpKind::mkdir, std::nullopt, std::move(to)}}};
}

// The text of one journal line without its line feed, so tests can build files by hand and leave
// line feeds out on purpose.
std::string line(const Transaction& t) { return writeCompact(toJson(t)); }

// Tests fill the journal in two ways: through record() for normal behaviour, and with raw text for
// damage that record() would not write. The base folder does not exist at the start, so a test
// that writes raw text creates it first.
class JournalTest : public testing_support::TempFixture {
protected:
    std::filesystem::path journal() const { return base() / "transactions.jsonl"; }
    std::vector<std::string> idsOf(const std::vector<Transaction>& list) const {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t.id);
        return out;
    }
    // Collects the lines newest first. Each view is copied into a string, so the list does not
    // depend on the reader's buffer after the callback returns.
    std::vector<std::string> backwardLines() const {
        std::vector<std::string> out;
        auto r = BrindlexCore::readJournalBackward([&](std::string_view l) {
            out.emplace_back(l);
            return true;
        });
        EXPECT_TRUE(r.ok()) << errorText(r);
        return out;
    }
};

using Ids = std::vector<std::string>;

}  // namespace

TEST_F(JournalTest, MissingJournal) {
    // A journal that was never written is an empty history for every reader, not an error. Looking
    // up an id succeeds too and holds no value.
    auto h = BrindlexCore::history();
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(h->empty());
    EXPECT_TRUE(BrindlexCore::recentHistory(5)->empty());
    auto l = BrindlexCore::latestTransaction("A");
    ASSERT_TRUE(l.ok());
    EXPECT_FALSE(l->has_value());
    EXPECT_TRUE(backwardLines().empty());
}

TEST_F(JournalTest, FirstRecordCreatesBaseFolderPlansAndOneLine) {
    // Makes sure the folder is really absent, so that its later existence is the work of record().
    ASSERT_FALSE(std::filesystem::exists(base()));
    ASSERT_TRUE(BrindlexCore::record(tx("A")).ok());
    EXPECT_TRUE(std::filesystem::is_directory(base() / "plans"));
    EXPECT_EQ(readAll(journal()), line(tx("A")) + "\n");
}

TEST_F(JournalTest, RecordsInOrderAndLatestState) {
    // B is recorded twice. The journal only grows: a change of status is a new line, and the old
    // one stays in the history.
    for (const auto& t : {tx("A"), tx("B"), tx("C"), tx("B", "undone")}) ASSERT_TRUE(BrindlexCore::record(t).ok());
    EXPECT_EQ(idsOf(*BrindlexCore::history()), (Ids{"A", "B", "C", "B"}));
    // The last two records are chosen, but they are returned oldest first: C, then B.
    EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(2)), (Ids{"C", "B"}));
    EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(100)), (Ids{"A", "B", "C", "B"}));
    auto b = BrindlexCore::latestTransaction("B");
    ASSERT_TRUE(b.ok() && b->has_value());
    // Of several records with one id the newest counts, so B is "undone" although its first record
    // says "applied".
    EXPECT_EQ((*b)->status, "undone");
    EXPECT_EQ((*BrindlexCore::latestTransaction("A"))->status, "applied");
    EXPECT_FALSE(BrindlexCore::latestTransaction("Z")->has_value());
}

TEST_F(JournalTest, LimitZeroOrLessNeverOpensTheFile) {
    std::filesystem::create_directories(journal());  // a folder: any read would fail
    // Shows that the trap works: with a limit of 1 the folder in place of the file causes an
    // error. The successes below therefore mean that the file was not read.
    EXPECT_FALSE(BrindlexCore::recentHistory(1).ok());
    for (long long limit : {0LL, -1LL}) {
        auto r = BrindlexCore::recentHistory(limit);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->empty());
    }
}

TEST_F(JournalTest, LongLinesDamageMissingFinalLineFeedAndBlankLines) {
    std::filesystem::create_directories(base());
    // 70 * 1024 is 71,680 bytes against a chunk of 65,536, so this line cannot fit into one chunk
    // and has to be joined from pieces.
    const std::string longTo(70 * 1024, 'L');  // crosses a 64 KiB chunk border
    const Transaction a = tx("A"), big = tx("BIG", "applied", longTo), c = tx("C"), d = tx("D");
    // Between good records stand blank lines, an object without its closing brace and plain text,
    // and the last line lacks its line feed.
    std::string text = line(a) + "\n\n" + line(big) + "\n" + "{\"id\":\"broken\"\n" + "not json\n" + line(c) +
                       "\n\n\n" + line(d);  // no final line feed
    testing_support::writeAll(journal(), text);

    // Lines that do not decode are passed over by every reader.
    auto h = BrindlexCore::history();
    ASSERT_TRUE(h.ok()) << errorText(h);
    EXPECT_EQ(idsOf(*h), (Ids{"A", "BIG", "C", "D"}));

    EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(10)), (Ids{"A", "BIG", "C", "D"}));
    // The limit counts decoded records, not lines. Going back from the end, D and C are taken, the
    // two damaged lines cost nothing, and BIG is the third.
    EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(3)), (Ids{"BIG", "C", "D"}));
    auto bigBack = BrindlexCore::latestTransaction("BIG");
    ASSERT_TRUE(bigBack.ok() && bigBack->has_value());
    EXPECT_EQ((*bigBack)->operations.at(0).to, longTo);

    const auto lines = backwardLines();
    // From the end the six are D, C, "not json", the broken object, BIG and A, which puts BIG at
    // index 4 and A at index 5.
    ASSERT_EQ(lines.size(), 6u);  // blank lines are skipped, damaged ones handed on
    EXPECT_EQ(lines[0], line(d));
    EXPECT_EQ(lines[4], line(big));
    EXPECT_EQ(lines[5], line(a));

    // Appending after a last line without a line feed starts a new line.
    ASSERT_TRUE(BrindlexCore::record(tx("E")).ok());
    EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(2)), (Ids{"D", "E"}));
    // The line feed that D lacked must stand between the two records; without it both would become
    // one line that does not decode.
    EXPECT_NE(readAll(journal()).find(line(d) + "\n" + line(tx("E")) + "\n"), std::string::npos);
}

TEST_F(JournalTest, TornLastLineIsPassedOverAndErrorsQuoteLittle) {
    // What a writer killed in the middle of its append leaves: a half line
    // without a line feed, here one with a long broken string token.
    std::filesystem::create_directories(base());
    // Nearly all of the line is the run of 20,000 letters, so cutting it in half lands inside that
    // string.
    const std::string whole = line(tx("BIG", "applied", std::string(20000, 'q')));
    testing_support::writeAll(journal(), line(tx("A")) + "\n" + whole.substr(0, whole.size() / 2));
    auto h = BrindlexCore::history();
    ASSERT_TRUE(h.ok()) << errorText(h);
    EXPECT_EQ(idsOf(*h), (Ids{"A"}));
    EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(5)), (Ids{"A"}));

    // The torn half has no line feed, so a plain append would be glued to it and B would be lost
    // with it.
    ASSERT_TRUE(BrindlexCore::record(tx("B")).ok());
    EXPECT_EQ(idsOf(*BrindlexCore::history()), (Ids{"A", "B"}));
    EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(5)), (Ids{"A", "B"}));

    // The decoding error of such a line names the place, not the token.
    auto broken = parseJson(whole.substr(0, whole.size() / 2));
    ASSERT_FALSE(broken.ok());
    // The unfinished token is about 10,000 bytes long, so an error that quoted it whole would go
    // far beyond this bound.
    EXPECT_LT(broken.error().description().size(), 400u) << broken.error().description();
    EXPECT_EQ(excerpt("短文本"), "短文本");
    // The limit counts bytes: "ab" takes two and 中 takes three more, so with a limit of 3 the text
    // falls back to "ab" and gets the ellipsis.
    EXPECT_EQ(excerpt("ab中", 3), "ab…");  // never cuts a character in two
}

TEST_F(JournalTest, BackwardReaderStopsWhenAsked) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(BrindlexCore::record(tx("T" + std::to_string(i))).ok());
    int calls = 0;
    // The first call returns true because 1 < 2, the second false, so three of the five lines are
    // never handed on.
    ASSERT_TRUE(BrindlexCore::readJournalBackward([&](std::string_view) { return ++calls < 2; }).ok());
    EXPECT_EQ(calls, 2);
}

TEST_F(JournalTest, LinesExactlyAtChunkBorders) {
    std::filesystem::create_directories(base());
    // Lines whose line feeds fall on and around the 64 KiB border, and one
    // line spread over several chunks.
    for (size_t pad : {65535u, 65536u, 65537u, 131071u, 327681u}) {
        std::string text;
        const std::string first = line(tx("F"));
        // The first line, its line feed and the filler add up to exactly pad bytes; the JSON
        // around the filler comes on top. The subtraction is unsigned, so pad must be larger than
        // the first line.
        const Transaction second = tx("S", "applied", std::string(pad - first.size() - 1, 'p'));
        text = first + "\n" + line(second) + "\n" + line(tx("T")) + "\n";
        // Each round needs a file with this text alone, since exactly three ids are expected.
        testing_support::writeAll(journal(), text);
        EXPECT_EQ(idsOf(*BrindlexCore::recentHistory(10)), (Ids{"F", "S", "T"})) << pad;
    }
}

TEST_F(JournalTest, ProcessesAppendingAtOnceLoseNothing) {
    constexpr int processes = 6, perProcess = 5000;
    // The file must not exist yet, so that the processes also compete in creating it.
    ASSERT_FALSE(std::filesystem::exists(journal()));
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must not return into the test framework, or it would run the remaining tests a
        // second time. It ends through _exit, and its failures reach the parent as the exit
        // status, because a failed expectation in the child would not be counted there.
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < perProcess; ++i) {
                // Ids such as "P3-17" tell process and position. Lengths from 0 to 299 make the
                // lines uneven, so a write at a wrong offset would damage a neighbour.
                Transaction t = tx("P" + std::to_string(p) + "-" + std::to_string(i), "applied",
                                   std::string(static_cast<size_t>(i % 300), 'x'));
                if (!BrindlexCore::record(t).ok()) ++failures;
            }
            ::_exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto all = BrindlexCore::history();  // fails on any glued or broken line
    ASSERT_TRUE(all.ok()) << errorText(all);
    // Lines that do not decode are passed over by history(), so a lost or glued record shows up
    // here as a count below 30,000.
    ASSERT_EQ(all->size(), static_cast<size_t>(processes * perProcess));
    std::set<std::string> ids;
    // Holds for each process the number its next record must have. "P3-17" is split into 3 and 17
    // and must meet the value 17 in slot 3, which then moves on to 18.
    std::vector<int> next(processes, 0);
    for (const auto& t : *all) {
        ids.insert(t.id);
        // Each process's records stay in its own order.
        int p = std::stoi(t.id.substr(1, t.id.find('-') - 1));
        EXPECT_EQ(std::stoi(t.id.substr(t.id.find('-') + 1)), next[static_cast<size_t>(p)]++);
    }
    // The total alone could hide one record lost and another written twice; the number of
    // different ids cannot.
    EXPECT_EQ(ids.size(), static_cast<size_t>(processes * perProcess));
}

TEST_F(JournalTest, UnreadableJournalFailsWithPermissionError) {
    ASSERT_TRUE(BrindlexCore::record(tx("A")).ok());
    // Another user has to be able to walk down to the journal, so the folders on the way are
    // opened for passing through. Only the journal itself is closed, which makes the refusal come
    // from opening that file.
    std::filesystem::permissions(tmp, std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::filesystem::permissions(base(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                             std::filesystem::perms::group_exec);
    std::filesystem::permissions(journal(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Giving up root cannot be taken back, so a child does it and the parent keeps the rights it
    // needs for the rest of the run.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The group is dropped before the user, because a process that is no longer root may not
    // change its group. Status 3 is kept for the case that this fails.
    if (pid == 0) {
        // Root passes every permission check, so look as nobody.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        auto h = BrindlexCore::history();
        auto r = BrindlexCore::recentHistory(3);
        // Both the forward and the backward reader must report EACCES, rather than treating the
        // file as missing and giving an empty history.
        bool ok = !h.ok() && h.error().kind == Error::Kind::system && h.error().code == EACCES && !r.ok() &&
                  r.error().code == EACCES && h.error().description() == "没有权限：" + journal().string();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Without the right to change user the check says nothing, so the test is skipped instead of
    // failed.
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Paths that are not UTF-8 come back from the journal byte for byte, by
// every reader; paths written before they were kept so still read as they
// stand, and so do UTF-8 ones that look like the lossless text.
TEST_F(JournalTest, EveryPathComesBackByteForByte) {
    // Besides bytes that are not UTF-8, the table holds valid names that look like an escape or
    // contain the replacement character, so an encoding that marks its own output with either
    // would mix them up.
    const struct {
        const char* name;
        std::string from, to;
    } cases[] = {
        {"UTF-8", "docs/plain.txt", "archive/plain.txt"},
        {"Latin-1 byte", "na\xefve", "moved/na\xefve"},
        {"in a folder name", "caf\xe9/notes", "caf\xe9/sub/notes"},
        {"UTF-8 that begins with %", "%41 done", "%%41"},
        {"a lone byte after %", "%\xff", "x/%\xff"},
        {"a replacement character itself", "bad \xef\xbf\xbd name", "kept \xef\xbf\xbd"},
    };
    std::vector<Transaction> written;
    int n = 0;
    for (const auto& c : cases) {
        // Ids run from T1 to T6, so each case can be looked up by itself and written[i] belongs to
        // cases[i].
        Transaction t = tx("T" + std::to_string(++n));
        t.operations = {{"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F", OpKind::move, c.from, c.to}};
        ASSERT_TRUE(BrindlexCore::record(t).ok()) << c.name;
        written.push_back(t);
    }
    auto all = BrindlexCore::history();
    ASSERT_TRUE(all.ok());
    // Whole transactions are compared, so a single changed byte in a path is enough to fail.
    EXPECT_EQ(*all, written);
    auto recent = BrindlexCore::recentHistory(100);
    ASSERT_TRUE(recent.ok());
    EXPECT_EQ(*recent, written);
    for (std::size_t i = 0; i < written.size(); ++i) {
        auto one = BrindlexCore::latestTransaction(written[i].id);
        ASSERT_TRUE(one.ok() && one->has_value()) << cases[i].name;
        EXPECT_EQ(**one, written[i]) << cases[i].name;
    }
    // Every line is UTF-8 JSON that a program of an earlier version reads.
    for (const std::string& l : backwardLines()) {
        // With exceptions turned off the parser returns a discarded value, also for a string that
        // is not valid UTF-8, so this one check covers both encoding and syntax.
        auto j = nlohmann::json::parse(l, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << l;
        EXPECT_TRUE(j["operations"][0]["to"].is_string());
    }

    // Lines as earlier versions wrote them (no lossless keys).
    const Transaction old = tx("OLD");
    std::ofstream(journal(), std::ios::app)
        << R"({"createdAt":"2025-03-01T09:30:00Z","id":"OLD","operations":[{"from":"%41 b","id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"move","to":"na\ufffdve"}],"planID":"P-OLD","status":"applied","workspaceID":"ws"})"
        << "\n";
    auto read = BrindlexCore::latestTransaction("OLD");
    ASSERT_TRUE(read.ok() && read->has_value());
    ASSERT_EQ((*read)->operations.size(), 1u);
    // The text stays "%41 b". If it were read as an escape, %41 would turn into the letter A.
    EXPECT_EQ((*read)->operations[0].from, std::optional<std::string>("%41 b"));
    EXPECT_EQ((*read)->operations[0].to, "na\xef\xbf\xbdve");
}
