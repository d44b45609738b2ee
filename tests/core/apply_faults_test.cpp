// SPDX-License-Identifier: GPL-3.0-or-later
// Apply and undo under failing system calls: every call that goes through the
// platform's file-call table is made to fail in turn (ENOSPC, EIO, EXDEV),
// one at a time. Afterwards the journal reads, and the tree is either as it
// was before with no transaction in effect, or fully changed with its record
// saying so; the error says which.
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <string>

#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/registry.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using testing_support::errorText;
namespace fs = std::filesystem;

namespace {

// Counts the table's calls by name and fails the chosen one.
struct Injector {
    static inline std::map<std::string, int> counts;
    static inline std::string target;
    static inline int failAt = 0;  // 1-based call number of `target`; 0: none
    static inline int error = 0;
    static inline platform::FsSyscalls real{};

    static bool fails(const char* name) {
        const int n = ++counts[name];
        if (target == name && n == failAt) {
            errno = error;
            return true;
        }
        return false;
    }

    // Into the table of `faults`, which puts the real calls back when it goes.
    static void install(testing_support::ScopedFsFaults& faults) {
        real = faults.calls();
        auto& t = faults.calls();
        t.renameat2 = [](int a, const char* b, int c, const char* d, unsigned f) {
            return fails("renameat2") ? -1 : real.renameat2(a, b, c, d, f);
        };
        t.write = [](int fd, const void* buf, unsigned long n) { return fails("write") ? -1L : real.write(fd, buf, n); };
        t.fsync = [](int fd) { return fails("fsync") ? -1 : real.fsync(fd); };
        t.openat2 = [](int d, const char* p, void* how, unsigned long size) {
            return fails("openat2") ? -1L : real.openat2(d, p, how, size);
        };
        t.openat = [](int d, const char* p, int f, unsigned m) { return fails("openat") ? -1 : real.openat(d, p, f, m); };
        t.mkdirat = [](int d, const char* p, unsigned m) { return fails("mkdirat") ? -1 : real.mkdirat(d, p, m); };
        t.unlinkat = [](int d, const char* p, int f) { return fails("unlinkat") ? -1 : real.unlinkat(d, p, f); };
        t.renameat = [](int a, const char* b, int c, const char* d) {
            return fails("renameat") ? -1 : real.renameat(a, b, c, d);
        };
        t.linkat = [](int a, const char* b, int c, const char* d, int f) {
            return fails("linkat") ? -1 : real.linkat(a, b, c, d, f);
        };
        t.fstatat = [](int d, const char* p, struct ::stat* st, int f) {
            return fails("fstatat") ? -1 : real.fstatat(d, p, st, f);
        };
        t.statx = [](int d, const char* p, int f, unsigned m, struct ::statx* st) {
            return fails("statx") ? -1 : real.statx(d, p, f, m, st);
        };
        t.readlinkat = [](int d, const char* p, char* buf, unsigned long n) {
            return fails("readlinkat") ? -1L : real.readlinkat(d, p, buf, n);
        };
        t.faccessat = [](int d, const char* p, int m, int f) { return fails("faccessat") ? -1 : real.faccessat(d, p, m, f); };
        t.statvfs = [](const char* p, struct ::statvfs* st) { return fails("statvfs") ? -1 : real.statvfs(p, st); };
        t.read = [](int fd, void* buf, unsigned long n) { return fails("read") ? -1L : real.read(fd, buf, n); };
        t.pread = [](int fd, void* buf, unsigned long n, long long off) {
            return fails("pread") ? -1L : real.pread(fd, buf, n, off);
        };
        t.pwrite = [](int fd, const void* buf, unsigned long n, long long off) {
            return fails("pwrite") ? -1L : real.pwrite(fd, buf, n, off);
        };
        t.getdents64 = [](int fd, void* buf, unsigned long n) {
            return fails("getdents64") ? -1L : real.getdents64(fd, buf, n);
        };
        t.fchmod = [](int fd, unsigned m) { return fails("fchmod") ? -1 : real.fchmod(fd, m); };
        t.futimens = [](int fd, const struct ::timespec* ts) { return fails("futimens") ? -1 : real.futimens(fd, ts); };
        t.copy_file_range = [](int a, long long* b, int c, long long* d, unsigned long n, unsigned f) {
            return fails("copy_file_range") ? -1L : real.copy_file_range(a, b, c, d, n, f);
        };
        t.ioctl = [](int fd, unsigned long r, unsigned long arg) { return fails("ioctl") ? -1 : real.ioctl(fd, r, arg); };
    }
    static void arm(const std::string& name, int at, int err) {
        counts.clear();
        target = name;
        failAt = at;
        error = err;
    }
};

// Every item below a folder: relative path -> "/" for a folder or the text.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).string()] = e.is_directory() ? "/" : testing_support::readAll(e.path());
    return out;
}

class FaultsTest : public testing_support::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        file("ws/keep/k.txt", "K");
        folder("ws/into");
        auto p = BrindlexCore::plan(PlanRequest{
            1, id,
            {{newUUID(), OpKind::mkdir, std::nullopt, "d"}, {newUUID(), OpKind::move, "a.txt", "into/a.txt"},
             {newUUID(), OpKind::rename, "b.txt", "c.txt"}, {newUUID(), OpKind::move, "keep", "into/keep"}}});
        ASSERT_TRUE(p.ok()) << errorText(p);
        planID = p->id;
        before = tree(ws);
    }
    // The newest record of the transaction, or "" when it has none.
    std::string statusOf(const std::string& transactionID) {
        auto t = BrindlexCore::latestTransaction(transactionID);
        return t.ok() && t->has_value() ? (*t)->status : "";
    }
    // The newest record of any transaction.
    std::string newestStatus() {
        auto t = BrindlexCore::recentHistory(1);
        return t.ok() && !t->empty() ? t->back().status : "";
    }
    // The calls one clean run makes, by entry.
    template <class F>
    std::map<std::string, int> callsOf(F run) {
        Injector::arm("", 0, 0);
        run();
        return Injector::counts;
    }

    std::string planID;
    std::map<std::string, std::string> before;
};

}  // namespace

TEST_F(FaultsTest, ApplyUnderEachFailingCall) {
    Injector::install(faults);
    std::map<std::string, std::string> after;
    const auto calls = callsOf([&] {
        auto t = BrindlexCore::apply(planID);
        ASSERT_TRUE(t.ok()) << errorText(t);
        after = tree(ws);
        Injector::arm("", 0, 0);
        ASSERT_TRUE(BrindlexCore::undo(t->id).ok());
    });
    ASSERT_EQ(tree(ws), before);
    ASSERT_FALSE(calls.empty());
    int failures = 0;
    for (const auto& [name, count] : calls)
        for (int at = 1; at <= count; ++at)
            for (int err : {ENOSPC, EIO, EXDEV}) {
                const std::string where = name + " #" + std::to_string(at) + " errno " + std::to_string(err);
                const size_t records = BrindlexCore::history()->size();
                Injector::arm(name, at, err);
                auto r = BrindlexCore::apply(planID);
                Injector::arm("", 0, 0);
                ASSERT_TRUE(BrindlexCore::history().ok()) << where;
                if (r.ok()) {
                    // The failure hit something that does not matter (a retry, say).
                    EXPECT_EQ(tree(ws), after) << where;
                    EXPECT_EQ(statusOf(r->id), "applied") << where;
                    ASSERT_TRUE(BrindlexCore::undo(r->id).ok()) << where;
                    continue;
                }
                ++failures;
                const std::string text = r.error().description();
                EXPECT_EQ(tree(ws), before) << where << ": " << text;
                // Nothing is left in effect: either no record was written, or
                // the transaction was closed as undone.
                EXPECT_EQ(newestStatus(), "undone") << where;
                // Once the intent is recorded, the error says what became of
                // the operations; before it, nothing was touched.
                if (BrindlexCore::history()->size() > records)
                    EXPECT_EQ(text.rfind("执行已停止", 0), 0u) << where << ": " << text;
                else
                    EXPECT_FALSE(text.empty()) << where;
                ASSERT_EQ(tree(ws), before) << "later cases need the first tree";
            }
    EXPECT_GT(failures, 0);
}

TEST_F(FaultsTest, UndoUnderEachFailingCall) {
    Injector::install(faults);
    auto applied = BrindlexCore::apply(planID);
    ASSERT_TRUE(applied.ok()) << errorText(applied);
    const auto after = tree(ws);
    std::string current = applied->id;
    const auto calls = callsOf([&] {
        ASSERT_TRUE(BrindlexCore::undo(current).ok());
        Injector::arm("", 0, 0);
        auto again = BrindlexCore::apply(planID);
        ASSERT_TRUE(again.ok());
        current = again->id;
    });
    ASSERT_EQ(tree(ws), after);
    int failures = 0;
    for (const auto& [name, count] : calls)
        for (int at = 1; at <= count; ++at)
            for (int err : {ENOSPC, EIO, EXDEV}) {
                const std::string where = name + " #" + std::to_string(at) + " errno " + std::to_string(err);
                Injector::arm(name, at, err);
                auto r = BrindlexCore::undo(current);
                Injector::arm("", 0, 0);
                ASSERT_TRUE(BrindlexCore::history().ok()) << where;
                if (r.ok()) {
                    EXPECT_EQ(tree(ws), before) << where;
                    EXPECT_EQ(statusOf(current), "undone") << where;
                    auto again = BrindlexCore::apply(planID);
                    ASSERT_TRUE(again.ok()) << where << ": " << errorText(again);
                    current = again->id;
                    continue;
                }
                ++failures;
                // The tree is as the "applied" record says.
                EXPECT_EQ(tree(ws), after) << where << ": " << r.error().description();
                EXPECT_EQ(statusOf(current), "applied") << where;
                EXPECT_FALSE(r.error().description().empty());
                ASSERT_EQ(tree(ws), after) << "later cases need the applied tree";
            }
    EXPECT_GT(failures, 0);
}
