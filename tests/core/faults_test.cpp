// SPDX-License-Identifier: GPL-3.0-or-later
// A file call that fails inside planning, applying, undoing or reading the
// journal stops the run with the localised error of that call and its path,
// and leaves the workspace and the journal as they were.
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/registry.h"
#include "platform/fs.h"
#include "support.h"
#include "syscallfaults.h"

using namespace brindlex;
using testing_support::errorText;
using testing_support::readAll;
namespace fs = std::filesystem;

namespace {

using namespace testing_support::faults;

using Inject = void (*)(platform::FsSyscalls&);

// Every operation gets a new id. A mkdir has no source, so its "from" stays empty.
BrindlexOperation op(OpKind k, std::optional<std::string> from, std::string to) {
    return BrindlexOperation{newUUID(), k, std::move(from), std::move(to)};
}

// The call a case makes once the fault is in place, and the text of the
// error it must give.
struct Prepared {
    // Runs while the fault is active, so it should hold just the call under test. Whatever that
    // call needs is captured by value, because the preparing function has returned by then.
    std::function<Result<void>()> call;
    std::string expected;
};

// Drops the value and keeps the error, so that plan, apply and undo, whose results differ in type,
// fit the one signature in Prepared.
template <class T>
Result<void> done(const Result<T>& r) {
    if (!r) return r.error();
    return {};
}

// A stored plan that makes the folder "made".
std::string planMade(const std::string& workspaceID) {
    auto p = BrindlexCore::plan(PlanRequest{1, workspaceID, {op(OpKind::mkdir, std::nullopt, "made")}});
    // ASSERT_TRUE cannot be used in a function that returns a value. A failure is recorded here
    // and an empty id is returned, which makes the later step fail as well.
    EXPECT_TRUE(p.ok()) << errorText(p);
    return p.ok() ? p->id : std::string();
}

// The transaction of applying that plan.
std::string appliedMade(const std::string& workspaceID) {
    auto t = BrindlexCore::apply(planMade(workspaceID));
    EXPECT_TRUE(t.ok()) << errorText(t);
    return t.ok() ? t->id : std::string();
}

// Planning and applying happen at once, with working file calls; just the undo is put off until
// the fault is in place.
Prepared undoingMade(const std::string& workspaceID, std::string expected) {
    const std::string tid = appliedMade(workspaceID);
    return {[tid] { return done(BrindlexCore::undo(tid)); }, std::move(expected)};
}

// Members are public because the lambdas in the case table reach them through a CoreFaultTest
// reference, which protected access would not allow. The workspace starts with one file, "a.txt",
// as the source for the rename case.
class CoreFaultTest : public testing_support::TempFixture {
public:
    void SetUp() override {
        TempFixture::SetUp();
        Loc::shared().installForRendering("zh-Hans");
        ws = folder("ws");
        file("ws/a.txt", "A");
        auto w = WorkspaceRegistry::shared().add(ws);
        ASSERT_TRUE(w.ok()) << errorText(w);
        id = w->id;
    }
    fs::path home() const { return base(); }
    // A missing journal reads as empty text, so a check can search it without first asking whether
    // anything was recorded.
    std::string journal() const {
        std::error_code ec;
        return fs::exists(base() / "transactions.jsonl", ec) ? readAll(base() / "transactions.jsonl") : "";
    }
    fs::path ws;
    std::string id;
};

}  // namespace

// Each row goes through the same steps: prepare with working calls, put in the fault, make one
// call, compare code and text, look at the disk, clean up.
TEST_F(CoreFaultTest, FailedCallStopsTheRunWithItsError) {
    struct Case {
        const char* entry;
        Inject inject;
        int err;
        // Goes into gOnly, the name that limits a fault to one path. It is empty in the rows whose
        // replacement fails every call without looking at a name.
        const char* only;
        const char* operation;
        std::function<Prepared(CoreFaultTest&)> prepare;  // runs before the fault is injected
        std::function<void(CoreFaultTest&)> after;
    };
    // The made folder is still there and its transaction is not undone.
    auto madeStays = [](CoreFaultTest& f) {
        EXPECT_TRUE(fs::is_directory(f.ws / "made"));
        // Undoing writes a record with the status "undone", so its absence means the transaction
        // still counts as applied.
        EXPECT_EQ(f.journal().find("\"undone\""), std::string::npos);
    };
    // Nothing done and nothing in effect: no record, or an intent closed as
    // undone.
    auto nothingDone = [](CoreFaultTest& f) {
        EXPECT_FALSE(fs::exists(f.ws / "made"));
        const auto statuses = testing_support::journalStatuses();
        EXPECT_TRUE(statuses.empty() || statuses == (std::vector<std::string>{"applying", "undone"}))
            << f.journal();
    };
    const Case cases[] = {
        {"mkdirat",
         [](platform::FsSyscalls& t) {
             // Calls for other names go on to the real function, so the run can still do its other
             // work and the failure comes from this folder alone.
             t.mkdirat = [](int d, const char* p, unsigned m) { return hit(p) ? failed() : gReal.mkdirat(d, p, m); };
         },
         ENOSPC, "made", "apply (make the folder)",
         [](CoreFaultTest& f) {
             // The plan is stored before the fault, so that apply is the call that meets it. The
             // expected text has the prefix of a stopped run, since a step had been tried.
             const std::string pid = planMade(f.id);
             return Prepared{[pid] { return done(BrindlexCore::apply(pid)); },
                             "执行已停止，未执行任何操作：磁盘空间不足：" + (f.ws / "made").string()};
         },
         nothingDone},
        {"read", [](platform::FsSyscalls& t) { t.read = [](int, void*, unsigned long) -> long { return failed(); }; },
         EIO, "", "apply (read the plan)",
         [](CoreFaultTest& f) {
             // Reading the stored plan fails before any step begins, so the text is the bare
             // system error with the plan's path and no prefix about a stopped run.
             const std::string pid = planMade(f.id);
             return Prepared{[pid] { return done(BrindlexCore::apply(pid)); },
                             "读写磁盘时出错：" + (f.home() / "plans" / (pid + ".json")).string()};
         },
         nothingDone},
        {"openat",
         [](platform::FsSyscalls& t) {
             t.openat = [](int d, const char* p, int fl, unsigned m) {
                 return hit(p) ? failed() : gReal.openat(d, p, fl, m);
             };
         },
         EMFILE, "made", "undo (open the made folder)",
         [](CoreFaultTest& f) {
             // The expected text is built by Error::system itself, so this row checks the code and
             // the path rather than a particular wording.
             return undoingMade(f.id, Error::system(EMFILE, (f.ws / "made").string()).description());
         },
         madeStays},
        {"getdents64",
         [](platform::FsSyscalls& t) { t.getdents64 = [](int, void*, unsigned long) -> long { return failed(); }; },
         EIO, "", "undo (is the made folder empty)",
         [](CoreFaultTest& f) { return undoingMade(f.id, "读写磁盘时出错：" + (f.ws / "made").string()); }, madeStays},
        {"unlinkat",
         [](platform::FsSyscalls& t) {
             // The folder is empty and could be opened and listed; it is the removal itself that
             // fails, and the folder must stay.
             t.unlinkat = [](int d, const char* p, int fl) { return hit(p) ? failed() : gReal.unlinkat(d, p, fl); };
         },
         EIO, "made", "undo (remove the made folder)",
         [](CoreFaultTest& f) { return undoingMade(f.id, "读写磁盘时出错：" + (f.ws / "made").string()); }, madeStays},
        {"fstatat",
         [](platform::FsSyscalls& t) {
             // Just the look at the target "b.txt" fails, so the source "a.txt" can still be
             // examined. An error there must not be taken for a free target.
             t.fstatat = [](int d, const char* p, struct ::stat* st, int fl) {
                 return hit(p) ? failed() : gReal.fstatat(d, p, st, fl);
             };
         },
         EACCES, "b.txt", "plan (is the target free)",
         [](CoreFaultTest& f) {
             const std::string wid = f.id;
             // The request is built now and captured by value, because the call runs after this
             // lambda has returned.
             auto request = PlanRequest{1, wid, {op(OpKind::rename, "a.txt", "b.txt")}};
             return Prepared{[request] { return done(BrindlexCore::plan(request)); },
                             "没有权限：" + (f.ws / "b.txt").string()};
         },
         [](CoreFaultTest& f) {
             EXPECT_EQ(readAll(f.ws / "a.txt"), "A");
             std::error_code ec;
             // Either state shows that no plan was kept: the folder was never made, or it is
             // empty.
             EXPECT_TRUE(!fs::exists(f.home() / "plans", ec) || fs::is_empty(f.home() / "plans", ec))
                 << "no plan stored";
         }},
        {"pread",
         [](platform::FsSyscalls& t) {
             t.pread = [](int, void*, unsigned long, long long) -> long { return failed(); };
         },
         EIO, "", "journal (read backward)",
         [](CoreFaultTest& f) {
             // Needed for its record alone, since a missing journal would give the reader nothing
             // to read; the id is not used.
             appliedMade(f.id);
             // The callback always asks for more, so the reader has no reason to stop other than
             // the error.
             return Prepared{[] { return BrindlexCore::readJournalBackward([](std::string_view) { return true; }); },
                             "读写磁盘时出错：" + (f.home() / "transactions.jsonl").string()};
         },
         [](CoreFaultTest& f) { EXPECT_NE(f.journal(), ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::strerror(c.err) + " in " + c.operation);
        const Prepared p = c.prepare(*this);
        // The lambda is called on the spot to bound the life of the faults object. Its scope ends
        // before the checks and the clean-up, which use the disk themselves.
        const Result<void> r = [&] {
            testing_support::ScopedFsFaults faults;
            // The replacements capture nothing and take the error number and the name from these
            // globals, so both are set before the call runs.
            gErr = c.err;
            gOnly = c.only;
            c.inject(faults.calls());
            return p.call();
        }();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.err);
        EXPECT_EQ(r.error().description(), p.expected);
        c.after(*this);
        // A clean workspace for the next case.
        std::error_code ec;
        // Leftovers would spoil later rows: an "undone" record from the mkdirat row would break
        // madeStays, and an existing "made" would stand in the way of the next plan. The error
        // code overloads are used because not every row leaves all three behind.
        fs::remove_all(ws / "made", ec);
        fs::remove(home() / "transactions.jsonl", ec);
        fs::remove_all(home() / "plans", ec);
    }
}
