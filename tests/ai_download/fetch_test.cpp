// SPDX-License-Identifier: GPL-3.0-or-later
// The partial file and its record, one attempt and the loop across
// mirrors, against a loopback mirror.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ai/download/fetcher.h"
#include "loopmirror.h"
#include "syscallfaults.h"
#include "testfiles.h"

using namespace brindlex;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The fixed seed gives the same bytes on every call, so sizes and digests agree between runs.
// Varied bytes also make a piece written at the wrong offset change the digest, which a constant
// filler would hide.
std::string modelBytes(std::size_t n) {
    std::string s(n, '\0');
    std::mt19937 gen(7);
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Hashes everything in one update, as an independent value to hold against the digest the fetcher
// builds up.
std::string digestOf(std::string_view bytes) {
    platform::Sha256 h;
    h.update(bytes);
    return h.hex();
}

// A folder with the mirror's file and a models folder to install into.
struct Fixture {
    // Must stay the first member: served and log are initialised from it, and members are built in
    // declaration order.
    fs::path root = *testfiles::makeTempFolder("/tmp/brindlex-fetch-XXXXXX");
    std::string bytes = modelBytes(3'000'000);
    fs::path served = root / "served.gguf";
    fs::path log = root / "requests.jsonl";
    ModelFetchRequest req;
    // The waits asked for between attempts, in seconds. They are recorded and not slept, so the
    // retry cases run quickly.
    std::vector<double> sleeps;
    std::vector<std::pair<int, std::string>> failures;
    std::vector<std::pair<int, std::int64_t>> starts;
    int verifying = 0;

    Fixture() {
        testfiles::put(served, bytes);
        // The models folder is not created here, so a fresh fetch has to make it.
        req.target = root / "models" / "model.gguf";
        req.sha256 = digestOf(bytes);
        // Well above the 3,000,000 bytes served, so the size limit plays no part unless a test
        // lowers it.
        req.needBytes = 10'000'000;
    }
    // Tests declare the fixture before their mirrors, so the mirrors are destroyed first and the
    // folder with the served file goes last.
    ~Fixture() { fs::remove_all(root); }

    ModelFetcher::Config config(double idle = 5) {
        ModelFetcher::Config c;
        c.idleTimeout = idle;
        // Returning true at once lets the retry loop carry on. The lambda holds this, as the
        // callbacks do, so the fixture must outlive the fetch.
        c.sleep = [this](double s, std::stop_token) {
            sleeps.push_back(s);
            return true;
        };
        return c;
    }
    ModelFetcher::Callbacks callbacks() {
        ModelFetcher::Callbacks cb;
        cb.onStart = [this](int i, std::int64_t r) { starts.emplace_back(i, r); };
        // The int is the mirror's position in the url list, and an entry that is no usable address
        // still takes up a position.
        cb.onSourceFailed = [this](int i, const std::string& code) { failures.emplace_back(i, code); };
        cb.onVerifying = [this] { ++verifying; };
        return cb;
    }
    // Replaces the request's urls on each call but keeps its digest and limit, so a test sets
    // those first and may fetch twice with one fixture.
    ModelFetcher::Outcome fetch(std::vector<std::string> urls, double idle = 5, std::stop_token stop = {}) {
        req.urls = std::move(urls);
        return ModelFetcher::fetch(req, config(idle), callbacks(), stop);
    }
    // Compares the content, since an old or damaged file at the target would also exist.
    bool installed() const { return fs::exists(req.target) && testfiles::slurp(req.target) == bytes; }
    // Looks at the folder, so it holds only once the partial, its record and the folder itself are
    // gone.
    bool noPartial() const { return !fs::exists(ModelFetcher::partialFolder(req)); }
    // A partial file of the first n bytes, recorded as coming from `source`.
    void partial(std::size_t n, const std::string& source, std::optional<std::int64_t> total = std::nullopt) {
        fs::create_directories(ModelFetcher::partialFolder(req));
        testfiles::put(ModelFetcher::partialPath(req), bytes.substr(0, n));
        ModelFetcher::Meta m;
        m.source = source;
        // The quotes belong to the entity tag. Resumed requests are expected to send it back
        // unchanged as If-Range.
        m.etag = "\"brindlex-test-1\"";
        m.total = total;
        // A failed ASSERT leaves only this helper. The calling test goes on, so read the first
        // failure reported.
        ASSERT_EQ(ModelFetcher::writeMeta(m, req), 0);
    }
};

}  // namespace

TEST(FetchParts, ContentRangeAndThrottle) {
    using R = std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>>;
    EXPECT_EQ(parseContentRange("bytes 0-99/2104932768"), (R{{0, 2104932768}}));
    // A star in place of the range carries no start, which is returned as -1, while the total is
    // still known.
    EXPECT_EQ(parseContentRange("bytes */2104932768"), (R{{-1, 2104932768}}));
    // The reverse case: the start is known and the total is not, so the total is empty and not 0.
    EXPECT_EQ(parseContentRange("bytes 5-9/*"), (R{{5, std::nullopt}}));
    EXPECT_EQ(parseContentRange("bytes x-9/10"), std::nullopt);
    EXPECT_EQ(parseContentRange("items 0-9/10"), std::nullopt);
    EXPECT_EQ(parseContentRange("bytes 0-9"), std::nullopt);
    EXPECT_EQ(parseContentRange(std::nullopt), std::nullopt);

    // One throttle serves all the calls below, and each is judged against the last progress let
    // through, so their order matters.
    ProgressThrottle t;
    // With a total of 0 no share can be computed, and nothing is emitted even with the last
    // argument true.
    EXPECT_FALSE(t.shouldEmit(1, 0, 0, true));
    EXPECT_TRUE(t.shouldEmit(0, 1000, 0, false));
    EXPECT_FALSE(t.shouldEmit(4, 1000, 0.5, false));  // 0.4 % and half a second
    // Measured from 0, the last value emitted: 5 / 1000 is 0.5 %. Had the refused 4 moved that
    // mark, this step would be only 0.1 % and be refused too.
    EXPECT_TRUE(t.shouldEmit(5, 1000, 0.5, false));   // 0.5 %
    // Only 0.1 % further, but 1.1 s after the last emit at 0.5, so time alone lets it through.
    EXPECT_TRUE(t.shouldEmit(6, 1000, 1.6, false));   // a second later
    EXPECT_TRUE(t.shouldEmit(1000, 1000, 1.7, true)); // the last byte
}

TEST(FetchParts, ResumeRecordAndPartial) {
    Fixture f;
    ModelFetcher::Meta m;
    m.source = "http://127.0.0.1:1/x";
    fs::create_directories(ModelFetcher::partialFolder(f.req));
    testfiles::put(ModelFetcher::partialPath(f.req), "");
    ASSERT_EQ(ModelFetcher::writeMeta(m, f.req), 0);
    // Fields that were never set are left out of the record, not written as null.
    EXPECT_EQ(testfiles::slurp(ModelFetcher::metaPath(f.req)), R"({"source":"http://127.0.0.1:1/x"})");
    EXPECT_EQ(ModelFetcher::readMeta(f.req), m);
    EXPECT_FALSE(ModelFetcher::hasResumablePartial(f.req));  // an empty partial
    EXPECT_FALSE(ModelFetcher::loadResume(f.req, m.source));

    // 1000 bytes against a recorded total of 500 cannot be right, so loading it also deletes the
    // partial and its folder.
    f.partial(1000, "http://a/x", 500);  // longer than the file can be
    EXPECT_FALSE(ModelFetcher::loadResume(f.req, "http://a/x"));
    EXPECT_TRUE(f.noPartial());

    f.partial(1000, "http://a/x");
    // Asking for one mirror must not destroy what belongs to another: the load for a/x below still
    // needs this partial.
    EXPECT_FALSE(ModelFetcher::loadResume(f.req, "http://b/x"));  // another source: kept
    EXPECT_TRUE(fs::exists(ModelFetcher::partialPath(f.req)));
    const auto r = ModelFetcher::loadResume(f.req, "http://a/x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->offset, 1000);
    // The hasher comes back already fed with the 1000 bytes on disk, so the download can go on
    // hashing from the offset.
    EXPECT_EQ(r->hasher.hex(), digestOf(f.bytes.substr(0, 1000)));

    // Broken JSON, a wrong type in either field and a non-object must all read as no record. An
    // exception escaping readMeta would fail the test as well.
    for (const char* bad : {"not json", "{\"source\": 5}", "[]", "{\"source\":\"x\",\"total\":\"big\"}"}) {
        testfiles::put(ModelFetcher::metaPath(f.req), bad);
        EXPECT_FALSE(ModelFetcher::readMeta(f.req)) << bad;
    }
}

TEST(FetchParts, FinalizeChecksAndReplaces) {
    Fixture f;
    f.partial(f.bytes.size(), "http://a/x");
    // A stranger's file in the partial folder, which keeps finalize from removing the folder at
    // the end.
    testfiles::put(fs::path(ModelFetcher::partialFolder(f.req)) / "other", "keep");
    fs::create_directories(f.req.target.parent_path());
    testfiles::put(f.req.target, "old model");
    platform::Sha256 h;
    h.update(f.bytes);
    // The right length for a digest but the wrong value. The partial must survive this mismatch,
    // since the next call installs from it.
    EXPECT_EQ(ModelFetcher::finalize(f.req, h, std::string(64, 'A'), {}).kind, ModelFetcher::FinalizeKind::mismatch);
    EXPECT_EQ(testfiles::slurp(f.req.target), "old model");  // the old model stays
    const auto done = ModelFetcher::finalize(f.req, h, f.req.sha256, [&] { ++f.verifying; });
    EXPECT_EQ(done.kind, ModelFetcher::FinalizeKind::ok);
    EXPECT_EQ(f.verifying, 1);
    EXPECT_TRUE(f.installed());
    EXPECT_FALSE(fs::exists(ModelFetcher::metaPath(f.req)));
    EXPECT_TRUE(fs::exists(ModelFetcher::partialFolder(f.req)));  // still holds another file
}

TEST(Fetch, FreshResumedAndComplete) {
    {
        Fixture f;
        LoopMirror m(f.served, f.log);
        const auto out = f.fetch({m.url()});
        EXPECT_EQ(out.kind, ModelFetcher::Outcome::Kind::ok) << out.message;
        EXPECT_EQ(out.bytes, 3'000'000);
        EXPECT_TRUE(f.installed());
        EXPECT_TRUE(f.noPartial());
        ASSERT_EQ(m.requests().size(), 1u);
        // A compressed body would break both the byte offsets used for resuming and the digest of
        // the file.
        EXPECT_EQ(m.requests()[0]["acceptEncoding"], "identity");
        EXPECT_TRUE(m.requests()[0]["range"].is_null());
    }
    {  // a partial from the second mirror: that one first, from the partial's length
        Fixture f;
        // Separate logs, so that it can be told which mirror was asked.
        LoopMirror a(f.served, f.root / "a.jsonl"), b(f.served, f.log);
        f.partial(1'000'000, b.url());
        const auto out = f.fetch({a.url(), b.url()});
        EXPECT_EQ(out.kind, ModelFetcher::Outcome::Kind::ok) << out.message;
        EXPECT_EQ(out.source, 1);
        // One start only: mirror 1, from byte 1,000,000. The list order yields to the mirror that
        // the partial came from.
        EXPECT_EQ(f.starts, (std::vector<std::pair<int, std::int64_t>>{{1, 1'000'000}}));
        ASSERT_EQ(b.requests().size(), 1u);
        // Bytes 0 to 999,999 are on disk, so the open-ended range begins at 1,000,000. If-Range
        // has the server send the whole file instead if it has changed since.
        EXPECT_EQ(b.requests()[0]["range"], "bytes=1000000-");
        EXPECT_EQ(b.requests()[0]["ifRange"], "\"brindlex-test-1\"");
        EXPECT_TRUE(a.requests().empty());
        EXPECT_TRUE(f.installed());
    }
    {  // a record naming a mirror no longer listed: from byte 0
        Fixture f;
        LoopMirror m(f.served, f.log);
        f.partial(1'000'000, "http://127.0.0.1:1/gone");
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::ok);
        EXPECT_TRUE(m.requests()[0]["range"].is_null());
    }
    {  // already complete: installed without a request
        Fixture f;
        LoopMirror m(f.served, f.log);
        // The recorded total equals the partial's length, so no byte is left to ask for and only
        // the check and the install remain.
        f.partial(f.bytes.size(), m.url(), static_cast<std::int64_t>(f.bytes.size()));
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::ok);
        EXPECT_TRUE(m.requests().empty());
        EXPECT_TRUE(f.installed());
    }
}

TEST(Fetch, AnswersOfTheMirror) {
    // The script gives one answer per request, and once it runs out the mirror serves the file
    // normally. A partialBytes of 0 means no partial. The last two fields are the exact number of
    // requests and the waits between attempts.
    struct Case {
        const char* what;
        std::string script;
        std::size_t partialBytes;
        ModelFetcher::Outcome::Kind kind;
        std::size_t requests;
        std::vector<double> sleeps;
    };
    using K = ModelFetcher::Outcome::Kind;
    // Server errors and cut-off bodies are tried again after 1 s, then 3 s: three 503s make three
    // requests and two waits. An answer that does not fit the partial is asked again without a
    // wait. A 404 or a reply that is not HTTP ends the mirror at once. The loop stops at 11
    // requests, the first and ten redirects followed, so its 12 scripted answers never run out.
    const Case cases[] = {
        {"200 ignoring Range", R"([{"ignoreRange": true}])", 1'000'000, K::ok, 1, {}},
        {"206 starting elsewhere", R"([{"contentRangeStart": 5}])", 1'000'000, K::ok, 2, {}},
        {"416 without a complete partial", R"([{"status": 416}])", 1'000'000, K::ok, 2, {}},
        {"404", R"([{"status": 404}])", 0, K::failed, 1, {}},
        {"503 three times", R"([{"status": 503}, {"status": 503}, {"status": 503}])", 0, K::failed, 3, {1.0, 3.0}},
        {"503 then served", R"([{"status": 503}])", 0, K::ok, 2, {1.0}},
        {"a short body", R"([{"short": 1000}])", 0, K::ok, 2, {1.0}},
        {"a redirect", R"([{"redirect": "/elsewhere"}])", 1'000'000, K::ok, 2, {}},
        {"not HTTP", R"([{"notHttp": true}])", 0, K::failed, 1, {}},
        {"a redirect loop", R"([)" + [] {
             // The comma goes before every entry but the first, to keep the script valid JSON.
             std::string s;
             for (int i = 0; i < 12; ++i) s += std::string(i ? "," : "") + R"({"redirect": "/loop"})";
             return s;
         }() + "]", 0, K::failed, 11, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        LoopMirror m(f.served, f.log, c.script);
        // Recorded under this mirror's own url, otherwise the partial would be ignored and the
        // fetch would start at byte 0.
        if (c.partialBytes) f.partial(c.partialBytes, m.url());
        const auto out = f.fetch({m.url()});
        EXPECT_EQ(out.kind, c.kind) << c.what << ": " << out.message;
        EXPECT_EQ(m.requests().size(), c.requests) << c.what;
        EXPECT_EQ(f.sleeps, c.sleeps) << c.what;
        // Checked both ways: a failed fetch must leave nothing that looks like the model at the
        // target.
        EXPECT_EQ(f.installed(), c.kind == K::ok) << c.what;
        if (c.kind == K::ok) {
            EXPECT_TRUE(f.noPartial()) << c.what;
        }
    }
    {  // a redirect keeps Range, If-Range and Accept-Encoding
        Fixture f;
        LoopMirror m(f.served, f.log, R"([{"redirect": "/elsewhere"}])");
        f.partial(1'000'000, m.url());
        (void)f.fetch({m.url()});
        // Two entries are expected, the first url and then the redirect's goal. The headers that
        // matter are those of the second.
        const auto r = m.requests();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[1]["path"], "/elsewhere");
        EXPECT_EQ(r[1]["range"], "bytes=1000000-");
        EXPECT_EQ(r[1]["ifRange"], "\"brindlex-test-1\"");
        EXPECT_EQ(r[1]["acceptEncoding"], "identity");
    }
    {  // a weak entity tag is never sent as If-Range
        Fixture f;
        // The first body is cut off so that a second, resuming request is made. If-Range needs a
        // strong validator, so the modification date takes the tag's place.
        LoopMirror m(f.served, f.log, R"([{"weakEtag": true, "short": 1000}])");
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::ok);
        const auto r = m.requests();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[1]["ifRange"], "Mon, 01 Apr 2024 00:00:00 GMT");
    }
    {  // the next mirror after one gives up
        Fixture f;
        LoopMirror a(f.served, f.root / "a.jsonl", R"([{"status": 404}])"), b(f.served, f.log);
        // The first entry is skipped without being reported as failed, but it still counts: the
        // 404 is source 1 and the success is source 2.
        const auto out = f.fetch({"not a url", a.url(), b.url()});
        EXPECT_EQ(out.kind, ModelFetcher::Outcome::Kind::ok);
        EXPECT_EQ(out.source, 2);
        EXPECT_EQ(f.failures, (std::vector<std::pair<int, std::string>>{{1, "http"}}));
    }
    {
        Fixture f;
        // Neither entry is a usable http address, so no mirror is tried and only the general
        // message is left.
        EXPECT_EQ(f.fetch({"nothing", "ftp://127.0.0.1/x"}).message, "所有下载源都失败");
    }
}

TEST(Fetch, DigestsPinnedPublishedAndWrong) {
    {  // no pinned digest: the one the mirror publishes, recorded beside the partial
        Fixture f;
        f.req.sha256.clear();
        // The first body is cut off, so the published digest has to hold for a file put together
        // from two answers.
        LoopMirror m(f.served, f.log, R"([{"short": 2000000}])", {"--publish-digest"});
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::ok);
        EXPECT_TRUE(f.installed());
    }
    {  // resumed: the recorded digest checks the whole file, the mirror withholding it now
        Fixture f;
        f.req.sha256.clear();
        LoopMirror m(f.served, f.log, R"([{"withholdDigest": true}])");
        f.partial(1'000'000, m.url());
        // Read, changed and written back, so that the source and entity tag set by partial() stay
        // and the resume still matches.
        ModelFetcher::Meta meta = *ModelFetcher::readMeta(f.req);
        meta.sha256 = digestOf(f.bytes);
        ASSERT_EQ(ModelFetcher::writeMeta(meta, f.req), 0);
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::ok);
        EXPECT_TRUE(f.installed());
    }
    {  // no digest pinned or published: each mirror is asked once, no body is taken
        Fixture f;
        f.req.sha256.clear();
        LoopMirror a(f.served, f.log), b(f.served, f.root / "b.jsonl");
        const auto out = f.fetch({a.url(), b.url()});
        EXPECT_EQ(out.kind, ModelFetcher::Outcome::Kind::failed);
        EXPECT_EQ(out.message, "下载源没有公布文件的校验值");
        EXPECT_EQ(f.failures, (std::vector<std::pair<int, std::string>>{{0, "http"}, {1, "http"}}));
        EXPECT_EQ(a.requests().size(), 1u);
        EXPECT_EQ(b.requests().size(), 1u);
        // The lack of a digest is found from the headers, before a partial is opened.
        EXPECT_FALSE(fs::exists(ModelFetcher::partialPath(f.req)));
    }
    {  // a wrong published digest: a fresh download moves on to the next mirror
        Fixture f;
        f.req.sha256.clear();
        // 64 hex digits, so it passes as a digest and fails only when compared with the finished
        // file.
        LoopMirror a(f.served, f.log, R"([{"digest": ")" + std::string(64, 'a') + R"("}])", {"--publish-digest"});
        const auto out = f.fetch({a.url()});
        EXPECT_EQ(out.message, "校验失败（sha256 不匹配）");
        EXPECT_EQ(f.failures, (std::vector<std::pair<int, std::string>>{{0, "sha256"}}));
        EXPECT_FALSE(fs::exists(f.req.target));
    }
    {  // a resumed download whose digest fails is fetched once more from byte 0
        Fixture f;
        LoopMirror m(f.served, f.log);
        f.partial(1'000'000, m.url());
        // Same length as before, so the record still fits and the resume goes ahead. Only the
        // digest of the whole file can reveal the damage.
        testfiles::put(ModelFetcher::partialPath(f.req), std::string(1'000'000, 'x'));  // damaged bytes
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::ok);
        const auto r = m.requests();
        // The first request resumed and failed the check; the second carries no range, so the
        // damaged bytes are not reused.
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE(r[1]["range"].is_null());
        EXPECT_TRUE(f.installed());
    }
}

TEST(Fetch, StallsCancelDiskAndEndlessBodies) {
    {  // a stall past the idle limit is a broken connection, retried from where it stopped
        Fixture f;
        // The 2.5 s pause outlasts the 1 s limit given to fetch below.
        LoopMirror m(f.served, f.log, R"([{"stallAt": 100000, "stallSeconds": 2.5}])");
        EXPECT_EQ(f.fetch({m.url()}, 1.0).kind, ModelFetcher::Outcome::Kind::ok);
        const auto r = m.requests();
        ASSERT_EQ(r.size(), 2u);
        // The log holds null for a missing header, so this says that the retry resumed.
        EXPECT_NE(r[1]["range"], nullptr);
    }
    {  // a 0.5 s stall within the limit goes on
        Fixture f;
        LoopMirror m(f.served, f.log, R"([{"stallAt": 100000, "stallSeconds": 0.5}])");
        EXPECT_EQ(f.fetch({m.url()}, 3.0).kind, ModelFetcher::Outcome::Kind::ok);
        EXPECT_EQ(m.requests().size(), 1u);
    }
    {  // cancelled before it began: nothing asked
        Fixture f;
        LoopMirror m(f.served, f.log);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(f.fetch({m.url()}, 5, stop.get_token()).kind, ModelFetcher::Outcome::Kind::cancelled);
        EXPECT_TRUE(m.requests().empty());
    }
    {  // a full disk ends the whole fetch, other mirrors left alone
        Fixture f;
        LoopMirror a(f.served, f.log), b(f.served, f.root / "b.jsonl");
        testing_support::ScopedFsFaults faults;
        // Every write that goes through this table fails as on a full disk. The cause travels in
        // errno, so it has to be set before returning -1.
        faults.calls().write = [](int, const void*, unsigned long) -> long {
            errno = ENOSPC;
            return -1;
        };
        const auto out = f.fetch({a.url(), b.url()});
        EXPECT_EQ(out.kind, ModelFetcher::Outcome::Kind::failed);
        EXPECT_NE(out.message.find("临时文件保存失败"), std::string::npos) << out.message;
        // Another mirror cannot help when the local disk is the problem.
        EXPECT_TRUE(b.requests().empty());
    }
    {  // an endless body never runs past what the download may take
        Fixture f;
        // The limit on bytes taken, here below the file's own 3,000,000.
        f.req.needBytes = 2'000'000;
        LoopMirror m(f.served, f.log, R"([{"endless": true}, {"endless": true}])");
        const auto out = f.fetch({m.url()});
        EXPECT_EQ(out.kind, ModelFetcher::Outcome::Kind::failed);
        // Running over the limit is reported as a mismatch, and once for the mirror.
        EXPECT_EQ(f.failures, (std::vector<std::pair<int, std::string>>{{0, "mismatch"}}));
        EXPECT_LE(ModelFetcher::partialSize(f.req), 2'000'000);
    }
    {  // a total above the limit is refused before any byte
        Fixture f;
        f.req.needBytes = 1'000'000;
        LoopMirror m(f.served, f.log);
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::failed);
        // The served file's 3,000,000 bytes exceed the limit of 1,000,000. A missing partial also
        // counts as size 0.
        EXPECT_EQ(ModelFetcher::partialSize(f.req), 0);
    }
    {  // a partial that is a folder or a link: a clear failure or a fresh start, never a crash
        Fixture f;
        LoopMirror m(f.served, f.log);
        // A folder where the partial file belongs cannot be opened for writing, so the fetch must
        // end with the storage message.
        fs::create_directories(ModelFetcher::partialPath(f.req));
        const auto out = f.fetch({m.url()});
        EXPECT_EQ(out.kind, ModelFetcher::Outcome::Kind::failed);
        EXPECT_NE(out.message.find("临时文件保存失败"), std::string::npos);
        fs::remove(ModelFetcher::partialPath(f.req));
        testfiles::put(f.root / "elsewhere", "precious");
        // Writing through the link would overwrite a file outside the partial folder. The content
        // check below proves that the link was not followed.
        fs::create_symlink(f.root / "elsewhere", ModelFetcher::partialPath(f.req));
        EXPECT_EQ(f.fetch({m.url()}).kind, ModelFetcher::Outcome::Kind::ok);
        EXPECT_EQ(testfiles::slurp(f.root / "elsewhere"), "precious");
        EXPECT_TRUE(f.installed());
    }
}

TEST(Fetch, KilledMidwayAndRunAgain) {
    Fixture f;
    // 3,000,000 * 2 / 5 is 1,200,000 bytes, where the mirror pauses its first answer.
    const std::size_t pause = f.bytes.size() * 2 / 5;
    LoopMirror m(f.served, f.log, R"([{"pauseAt": )" + std::to_string(pause) + "}]");
    // Runs the fetch in a process of its own, so that SIGKILL leaves only what is already on disk,
    // with no clean-up. If exec fails the child leaves with 127 and does not go on running the
    // tests.
    auto run = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(BRINDLEX_FETCHMODEL, BRINDLEX_FETCHMODEL, f.req.target.c_str(), f.req.sha256.c_str(), m.url().c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    const pid_t first = run();
    // Bounds the polling below, so a download that never reaches the pause fails the size check
    // and does not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ModelFetcher::partialSize(f.req) < static_cast<std::int64_t>(pause) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    // Exactly the bytes sent before the pause: each had reached the file when the process was
    // killed.
    ASSERT_EQ(ModelFetcher::partialSize(f.req), static_cast<std::int64_t>(pause));
    EXPECT_FALSE(fs::exists(f.req.target));
    EXPECT_TRUE(ModelFetcher::hasResumablePartial(f.req));

    // The single scripted answer is used up, so this run is served without a pause.
    const pid_t second = run();
    int status = 0;
    ::waitpid(second, &status, 0);
    // WEXITSTATUS means something only after a normal exit, hence the WIFEXITED test first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto r = m.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1]["range"], "bytes=" + std::to_string(pause) + "-");
    // The second process never saw the first answer, so this tag can only come from the record the
    // killed one had written.
    EXPECT_EQ(r[1]["ifRange"], "\"brindlex-test-1\"");
    EXPECT_TRUE(f.installed());
    EXPECT_TRUE(f.noPartial());
}
