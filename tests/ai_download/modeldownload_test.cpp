// SPDX-License-Identifier: GPL-3.0-or-later
// The download manager's state, failures, events and files, with a fake
// sleeper, free space and telemetry sink, against a loopback mirror.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "ai/download/modeldownload.h"
#include "brindlex/loc.h"
#include "loopmirror.h"
#include "testfiles.h"
#include "waiting.h"

using namespace brindlex;
namespace fs = std::filesystem;
using Phase = ModelDownload::Phase;

namespace {

// Drives a download manager against a loopback mirror, with its sleeper, free space, telemetry and
// install step replaced, and checks phases, events and files. The fixture writes two million
// seeded bytes to a temporary folder for the mirror to serve, and spec() hashes those same bytes,
// so a full transfer verifies. Hooks append to events and installed, which the tests read once
// settled() reports that the run has left downloading and verifying. Requests built by hand repeat
// the hash, target and need of the spec, so that they name the partial the manager uses.
struct Manager {
    fs::path root = *testfiles::makeTempFolder("/tmp/brindlex-download-XXXXXX");
    std::string bytes;
    fs::path served = root / "served.gguf";
    ModelDownload m;
    std::vector<std::string> events;
    std::vector<fs::path> installed;
    std::optional<std::int64_t> free;

    Manager() {
        bytes.resize(2'000'000);
        // A fixed seed gives the same file, and so the same hash, on each run.
        std::mt19937 gen(3);
        for (char& c : bytes) c = static_cast<char>(gen());
        testfiles::put(served, bytes);
        // Keeps just the payload's extra string, the form that modelDownloadEvent() rebuilds for
        // comparison.
        m.sendEvent = [this](const Telemetry::Event& e) { events.push_back(e.payload().extra); };
        // Read at call time through this, so a test can change free between two starts. Left
        // empty, it reports no figure, and the tests that leave it so expect the download to go
        // ahead despite the large needBytes.
        m.freeSpaceProvider = [this](const fs::path&) { return free; };
        m.postInstall = [this](const fs::path& p) { installed.push_back(p); };
        // Returns at once, so the waits between retries take no time.
        m.fetchConfig.sleep = [](double, std::stop_token) { return true; };
        m.fetchConfig.idleTimeout = 5;
    }
    ~Manager() { fs::remove_all(root); }

    ModelDownload::Spec spec(std::vector<std::string> urls) {
        ModelDownload::Spec s;
        s.urls = std::move(urls);
        platform::Sha256 h;
        h.update(bytes);
        s.sha256 = h.hex();
        s.targetPath = root / "models" / "qwen2.5-3b-instruct-q4_k_m.gguf";
        // Far more than the 2,000,000 bytes served: this figure feeds the disk space check and its
        // message, not the size of the transfer.
        s.needBytes = 2'600'000'000;
        return s;
    }
    // True once the phase is neither downloading nor verifying, so done, failed and idle all count
    // as settled and the caller still has to check which one it got. False means the wait ran out.
    bool settled() {
        return testsupport::waitUntil([&] { return m.state().phase != Phase::downloading && m.state().phase != Phase::verifying; },
                                      30000);
    }
};

// Joins the parts with a bar: ("fail", "huggingface", "disk") gives "fail|huggingface|disk", and
// without a reason ("start", "unknown") gives "start|unknown" with no trailing bar.
std::string modelDownloadEvent(const char* phase, const char* source, const char* reason = nullptr) {
    return std::string(phase) + "|" + source + (reason ? std::string("|") + reason : std::string());
}

}  // namespace

TEST(ModelDownload, TextsAndKinds) {
    // Loc is shared by the process and this is not undone, so the language stays in force for
    // later tests in the same run, which compare Chinese messages without installing one.
    Loc::shared().installForRendering("zh-Hans");
    BrainFailureKind disk;
    disk.kind = BrainFailureKind::Kind::disk;
    disk.needBytes = 2'600'000'000;
    EXPECT_EQ(disk.text(), "磁盘空间不足：需要至少 2.6 GB 可用空间");
    using K = BrainFailureKind::Kind;
    EXPECT_EQ(BrainFailureKind::from("sha256", "m").kind, K::incomplete);
    EXPECT_EQ(BrainFailureKind::from("http", "m").kind, K::source);
    EXPECT_EQ(BrainFailureKind::from("mismatch", "m").kind, K::source);
    EXPECT_EQ(BrainFailureKind::from("network", "m").kind, K::network);
    // Compared as a whole value: no code means storage, both byte counts stay zero and the message
    // is carried over.
    EXPECT_EQ(BrainFailureKind::from(std::nullopt, "m"), (BrainFailureKind{K::storage, 0, 0, "m"}));
    EXPECT_EQ(ModelDownload::sourceKey("https://www.modelscope.cn/models/x"), "modelscope");
    EXPECT_EQ(ModelDownload::sourceKey("https://huggingface.co/x"), "huggingface");
    EXPECT_EQ(ModelDownload::sourceKey("not a url"), "unknown");
    EXPECT_EQ(ModelDownload::sourceLabelForKey("huggingface"), "Hugging Face");
    EXPECT_EQ(ModelDownload::sourceLabelForKey("unknown"), "下载源");
    // One byte short of 8,000,000 gives no estimate, and neither does the next case, with enough
    // bytes but just 2.9 seconds of measuring.
    EXPECT_EQ(ModelDownload::remainingSeconds(7'999'999, 10, 10, 100'000'000), std::nullopt);
    EXPECT_EQ(ModelDownload::remainingSeconds(8'000'000, 2.9, 10, 100'000'000), std::nullopt);
    // 8,000,000 bytes in 4 seconds is 2,000,000 a second; the 92,000,000 still to come then take
    // 46 seconds.
    EXPECT_EQ(ModelDownload::remainingSeconds(8'000'000, 4, 8'000'000, 100'000'000), 46);
    // Nothing is left to fetch, so there is no estimate rather than zero.
    EXPECT_EQ(ModelDownload::remainingSeconds(8'000'000, 4, 100, 100), std::nullopt);
    // Gigabytes are decimal: 2,104,932,768 / 10^9 is 2.1, where binary units would show 2.0.
    EXPECT_EQ(gigabytesText(2'104'932'768), "2.1 GB");
}

// One manager passes through done, failed, downloading and failed again, so each step starts from
// the state and events the step before left.
TEST(ModelDownload, StartsOnlyWhenItShould) {
    Manager t;
    fs::create_directories(t.root / "models");
    ModelDownload::Spec s = t.spec({});
    testfiles::put(s.targetPath, "incomplete");  // existence alone counts
    t.m.start(s);
    EXPECT_EQ(t.m.state().phase, Phase::done);
    // With the target still there, the next start would end as done and never reach the disk
    // check.
    fs::remove(s.targetPath);

    // 90 MB free with nothing downloaded: the whole need is named.
    t.free = 90'000'000;
    t.m.start(t.spec({"https://huggingface.co/x"}));
    EXPECT_EQ(t.m.state().phase, Phase::failed);
    EXPECT_EQ(t.m.state().message, "磁盘空间不足：需要至少 2.6 GB 可用空间");
    EXPECT_EQ(t.m.failureKind().freeBytes, 90'000'000);
    // A single event in the list: the start that found the file sent none, and a refusal for lack
    // of space is not preceded by a start event.
    EXPECT_EQ(t.events, (std::vector<std::string>{modelDownloadEvent("fail", "huggingface", "disk")}));

    // 2.5 GB already downloaded: 100 MB free suffice. No mirror can be
    // parsed: a failure without a mirror code is a storage failure.
    const ModelFetchRequest req{{}, s.sha256, s.targetPath, s.needBytes};
    fs::create_directories(ModelFetcher::partialFolder(req));
    {
        const int fd = ::open(ModelFetcher::partialPath(req).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2'500'000'000), 0);  // sparse
        ::close(fd);
    }
    // 2,600,000,000 needed less 2,500,000,000 on disk leaves exactly 100,000,000, so the check has
    // to accept equality.
    t.free = 100'000'000;
    t.m.start(t.spec({"no url"}));
    // The failure arrives later than start() returns, so the phase and the size of the partial can
    // be checked here first.
    EXPECT_EQ(t.m.state().phase, Phase::downloading);
    EXPECT_EQ(t.m.downloadedMB(), 2500);
    t.m.start(t.spec({"no url"}));  // while one runs: nothing
    ASSERT_TRUE(t.settled());
    EXPECT_EQ(t.m.state().phase, Phase::failed);
    EXPECT_EQ(t.m.failureKind().kind, BrainFailureKind::Kind::storage);
    EXPECT_EQ(t.m.failureKind().message, "所有下载源都失败");
}

TEST(ModelDownload, InstallsAndReports) {
    Manager t;
    LoopMirror mirror(t.served, t.root / "log.jsonl");
    fs::create_directories(t.root / "models");
    testfiles::put(t.root / "models" / "qwen2.5-0.5b-instruct-q4_k_m.gguf", "legacy");
    int changes = 0;
    QObject::connect(&t.m, &ModelDownload::changed, [&] { ++changes; });
    t.m.start(t.spec({mirror.url()}));
    ASSERT_TRUE(t.settled());
    EXPECT_EQ(t.m.state().phase, Phase::done);
    // The target does not depend on the mirrors, so a spec without any names the same path.
    EXPECT_EQ(t.installed, (std::vector<fs::path>{t.spec({}).targetPath}));
    // The 2,000,000 bytes served, not the 2600 MB that needBytes would give.
    EXPECT_EQ(t.m.totalMB(), 2);
    EXPECT_EQ(t.m.sourceLabel(), "下载源");
    EXPECT_EQ(t.events, (std::vector<std::string>{modelDownloadEvent("start", "unknown"), modelDownloadEvent("done", "unknown")}));
    EXPECT_GT(changes, 0);
    // The default model is in place: the older model files go.
    EXPECT_FALSE(fs::exists(t.root / "models" / "qwen2.5-0.5b-instruct-q4_k_m.gguf"));
}

TEST(ModelDownload, FailuresAreClassified) {
    Manager t;
    LoopMirror mirror(t.served, t.root / "log.jsonl", R"([{"status": 503}, {"status": 503}, {"status": 503}])");
    t.m.start(t.spec({mirror.url()}));
    ASSERT_TRUE(t.settled());
    EXPECT_EQ(t.m.state().phase, Phase::failed);
    EXPECT_EQ(t.m.failureKind().kind, BrainFailureKind::Kind::source);
    EXPECT_EQ(t.m.state().message, "下载源暂时连不上");
    EXPECT_EQ(t.m.readiness().kind, BrainReadiness::Kind::failed);
    // The failure kind and the event reason are separate: the same 503 answers are shown to the
    // user as a source failure and reported as network.
    EXPECT_EQ(t.events.back(), modelDownloadEvent("fail", "unknown", "network"));
}

TEST(ModelDownload, CancelLeavesNoPartialAndStartsAfresh) {
    Manager t;
    LoopMirror mirror(t.served, t.root / "log.jsonl", R"([{"pauseAt": 800000}])");
    const ModelDownload::Spec s = t.spec({mirror.url()});
    const ModelFetchRequest req{s.urls, s.sha256, s.targetPath, s.needBytes};
    t.m.start(s);
    // Waits until the first 800,000 bytes are on disk, so that there is a partial for the cancel
    // to remove.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ModelFetcher::partialSize(req) >= 800000; }, 20000));
    t.m.cancel();
    EXPECT_EQ(t.m.state().phase, Phase::idle);
    t.m.start(s);  // waits for the cancelled run to remove its partial
    ASSERT_TRUE(t.settled());
    EXPECT_EQ(t.m.state().phase, Phase::done);
    const auto r = mirror.requests();
    ASSERT_EQ(r.size(), 2u);
    // No Range header on the second request: the new run began at byte zero instead of resuming.
    EXPECT_TRUE(r[1]["range"].is_null());
    EXPECT_FALSE(fs::exists(ModelFetcher::partialFolder(req)));
    // A cancel is reported as a failure with its own reason; the list also holds events of the
    // second run, hence the search.
    EXPECT_NE(std::find(t.events.begin(), t.events.end(), modelDownloadEvent("fail", "unknown", "cancel")), t.events.end());
}

TEST(ModelDownload, LegacyFiles) {
    const fs::path dir = *testfiles::makeTempFolder("/tmp/brindlex-legacy-XXXXXX");
    testfiles::put(dir / "Qwen3-1.7B-Q4_K_M.gguf", "old");
    testfiles::put(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", dir / "qwen2.5-0.5b-instruct-q4_k_m.gguf");
    // With false as the second argument nothing goes, although a legacy file is present; the
    // variable set next blocks the removal even with true.
    EXPECT_TRUE(ModelDownload::removeLegacyModels(dir, false).empty());
    ::setenv("BRINDLEX_SKIP_MODEL_CLEANUP", "1", 1);
    EXPECT_TRUE(ModelDownload::removeLegacyModels(dir, true).empty());
    ::unsetenv("BRINDLEX_SKIP_MODEL_CLEANUP");
    EXPECT_EQ(ModelDownload::removeLegacyModels(dir, true), (std::vector<std::string>{"Qwen3-1.7B-Q4_K_M.gguf"}));
    EXPECT_TRUE(fs::is_symlink(dir / "qwen2.5-0.5b-instruct-q4_k_m.gguf"));  // a link is never removed
    testfiles::put(dir / "qwen2.5-3b-instruct-q4_k_m.gguf", "small");
    // Five bytes under the default model's name do not count as installed, unlike in start(),
    // where existence is enough. A file given explicitly is accepted below with just four bytes.
    EXPECT_FALSE(ModelDownload::isModelInstalled(dir, std::nullopt));
    EXPECT_TRUE(ModelDownload::isModelInstalled(dir, dir / "elsewhere"));
    fs::remove_all(dir);
}
