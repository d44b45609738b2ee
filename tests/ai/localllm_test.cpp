// SPDX-License-Identifier: GPL-3.0-or-later
// The local model front end: prompt and grammar, loading once, failed loads,
// files that would abort the library, answers that must count as absent, and
// termination with a deadline.
#include "ai/backendgeneration.h"
#include "ai/localllm.h"
#include "brindlex/loc.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "testmodels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <thread>

namespace fs = std::filesystem;
using namespace testmodels;

namespace {

namespace Telemetry = brindlex::Telemetry;

// Collects the extra text of every flow result sent (statistics switched on
// in the test program's private defaults while it lives).
class Flows {
public:
    // The sink captures this object, so it must not outlive it. It reads only the first event of
    // each body. The lock lets results arrive on another thread while the test calls seen().
    Flows() {
        platform::Defaults::standard().setBool("telemetryEnabled", true);
        Telemetry::setSink([this](const std::string& path, const std::string& body) {
            if (path != "/api/telemetry") return;
            const auto event = nlohmann::json::parse(body)["events"][0];
            std::lock_guard g(m_);
            if (event["type"] == "flow_result") seen_.push_back(event["extra"].get<std::string>());
        });
    }
    ~Flows() {
        // The sink goes first, since it points at members about to be destroyed. Removing the key,
        // instead of storing false, leaves the setting unset for the next test.
        Telemetry::setSink({});
        platform::Defaults::standard().remove("telemetryEnabled");
    }
    std::vector<std::string> seen() {
        std::lock_guard g(m_);
        return seen_;
    }

private:
    std::mutex m_;
    std::vector<std::string> seen_;
};

LocalLLM::Options optionsFor(fs::path model) {
    LocalLLM::Options o;
    // Captured by value, because the callback is called after this function's argument is gone.
    o.modelPath = [model] { return std::optional<fs::path>(model); };
    o.modelCheckProgram = BRINDLEX_MODELCHECK;
    o.contextSize = 256;
    return o;
}

// The language is shared by the whole process, so tests that leave it on English set zh-Hans again
// at their end.
void setLanguage(const std::string& language) { brindlex::Loc::shared().installForRendering(language); }

// The process id keeps test processes running at once apart; clearing first removes what an
// earlier process with the same id may have left.
fs::path freshFolder(const std::string& name) {
    const fs::path p = scratch() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    // Steps past each hit, so hits never overlap: in "字字", three bytes each, they are at 0 and 3,
    // and the search from 6 ends with n = 2. An empty piece would never advance and loop for ever.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

}  // namespace

TEST(LocalLLMPrompt, LanguageChoosesAnswerLanguageAndNameLength) {
    struct Case {
        const char* language;
        const char* limit;
        const char* answerLanguage;
    };
    for (const Case& c : {Case{"en", "{2,48}", "判断不了时用English。<|im_end|>"}, Case{"zh-Hans", "{2,24}", "判断不了时用中文。<|im_end|>"}}) {
        setLanguage(c.language);
        // The character class also bars the colon, which the colonThenA() model wants to say
        // first; the tests of ask() below build on that.
        EXPECT_EQ(LocalLLM::nameGrammar(), std::string("root ::= name\nname ::= char") + c.limit +
                                               "\nchar ::= [^\"\\\\{}:<>\\n\\r\\t]");
        EXPECT_NE(LocalLLM::chatPrompt("q", "c", false).find(c.answerLanguage), std::string::npos) << c.language;
    }
    setLanguage("zh-Hans");
}

TEST(LocalLLMPrompt, ContentIsCutAtFiveHundredCharacters) {
    setLanguage("zh-Hans");
    std::string han, family;
    for (int i = 0; i < 600; ++i) {
        han += "字";
        family += "👨‍👩‍👧";  // one character of five code points
    }
    const std::string p = LocalLLM::chatPrompt("这是什么？", han, false);
    // A cut at 500 bytes would leave only 166 of these three-byte characters. The exact count also
    // needs the fixed prompt text to be free of this character.
    EXPECT_EQ(count(p, "字"), 500u);
    EXPECT_NE(p.find("<|im_start|>user\n这是什么？\n内容片段：\n字"), std::string::npos);
    EXPECT_TRUE(p.ends_with("字<|im_end|>\n<|im_start|>assistant\n"));
    // Counts characters as a reader sees them: a cut at 500 code points would keep only 100
    // families, and might split one in its middle.
    EXPECT_EQ(count(LocalLLM::chatPrompt("q", family, false), "👨‍👩‍👧"), 500u);
    // For a non-thinking prompt the think block is already opened and closed, so the model goes on
    // directly with its answer.
    EXPECT_TRUE(LocalLLM::chatPrompt("q", "c", true).ends_with("<|im_start|>assistant\n<think>\n\n</think>\n\n"));
}

TEST(LocalLLM, ModelFilesAreLookedUpInTheirOrder) {
    const fs::path data = freshFolder("data-home");
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied now, since the setenv below may invalidate the pointer from getenv. Afterwards the
    // pointer only tells whether the variable was set at all.
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const fs::path models = data / "Brindlex" / "models";
    ASSERT_EQ(LocalLLM::modelsFolder(), models);
    fs::create_directories(models);

    EXPECT_EQ(LocalLLM::modelPath(), std::nullopt);
    // A FIFO under the default model's name is no model file (loading it
    // would wait for a writer for ever).
    ASSERT_EQ(::mkfifo((models / "qwen2.5-3b-instruct-q4_k_m.gguf").c_str(), 0600), 0);
    EXPECT_EQ(LocalLLM::modelPath(), std::nullopt);
    EXPECT_FALSE(LocalLLM::isDefaultModelInstalled());
    fs::remove(models / "qwen2.5-3b-instruct-q4_k_m.gguf");

    // Written from the lowest rank to the highest, and none is removed, so each step has the
    // earlier files as rivals. The content is no model: the lookup goes by name and kind of file
    // only.
    for (const char* name : {"qwen2.5-0.5b-instruct-q4_k_m.gguf", "Qwen3-1.7B-Q4_K_M.gguf", "qwen2.5-3b-instruct-q4_k_m.gguf"}) {
        std::ofstream(models / name) << "model";
        EXPECT_EQ(LocalLLM::modelPath(), models / name) << "the later file wins over the ones before";
    }
    EXPECT_TRUE(LocalLLM::isDefaultModelInstalled());

    if (saved)
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(data);
}

TEST(LocalLLM, LoadsOnceAndUnloadAllowsANewLoad) {
    Flows flows;
    LocalLLM llm(optionsFor(endsAtOnce()));
    EXPECT_TRUE(llm.ensureLoaded());
    EXPECT_TRUE(llm.ensureLoaded());
    // One event for two calls: the second call found the model loaded and did not load again.
    EXPECT_EQ(flows.seen(), std::vector<std::string>{"model_load.ok"});

    const auto before = InferenceBackend::generation();
    llm.unload();
    // Moving the generation on lets results that were computed with the old backend be recognised
    // as out of date.
    EXPECT_EQ(InferenceBackend::generation(), before + 1);
    EXPECT_FALSE(llm.isLoaded());
    EXPECT_FALSE(llm.triedLoad());
    EXPECT_TRUE(llm.ensureLoaded());
    EXPECT_EQ(flows.seen().size(), 2u);
}

TEST(LocalLLM, FailedLoadIsNotRetriedUntilUnload) {
    const fs::path dir = freshFolder("failed-loads");
    const fs::path garbage = dir / "garbage.gguf";
    std::ofstream(garbage) << "not a model at all";
    const fs::path noBlocks = dir / "no-blocks.gguf";
    // A copy, because setMetadata changes the file in place and endsAtOnce() is the cached file
    // that other tests share.
    fs::copy_file(endsAtOnce(), noBlocks);
    ASSERT_EQ(setMetadata(noBlocks, "qwen2.block_count", 0), "");
    const fs::path fifo = dir / "fifo.gguf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        fs::path model;
        const char* flow;
    };
    const Case cases[] = {
        {"no file", dir / "missing.gguf", "model_load.unsupported"},
        {"a FIFO", fifo, "model_load.unsupported"},
        {"not a model", garbage, "model_load.internal"},
        // The library aborts on this one: only the check's child ends.
        {"no layers", noBlocks, "model_load.internal"},
    };
    // A path without a regular file is reported as unsupported, a regular file that fails to load
    // as internal. Each case gets its own Flows, so its events are counted from zero.
    for (const Case& c : cases) {
        Flows flows;
        LocalLLM llm(optionsFor(c.model));
        EXPECT_FALSE(llm.ensureLoaded()) << c.what;
        EXPECT_TRUE(llm.triedLoad()) << c.what;
        EXPECT_FALSE(llm.ensureLoaded()) << c.what;
        // Still one event after two calls: the second returned the remembered failure without
        // another attempt.
        EXPECT_EQ(flows.seen(), std::vector<std::string>{c.flow}) << c.what;
        EXPECT_EQ(llm.ask("q", "c", {}), std::nullopt) << c.what;
        llm.unload();
        EXPECT_FALSE(llm.ensureLoaded()) << c.what;
        // Two events are the first attempt and the one after the unload, so the ask() in between
        // did not try to load either.
        EXPECT_EQ(flows.seen().size(), 2u) << c.what << ": tried again after the unload";
    }
    fs::remove_all(dir);
}

TEST(LocalLLM, FileReplacedAtTheSamePathIsCheckedAgain) {
    const fs::path dir = freshFolder("replaced");
    const fs::path model = dir / "model.gguf";
    fs::copy_file(endsAtOnce(), model);
    LocalLLM llm(optionsFor(model));
    ASSERT_TRUE(llm.ensureLoaded());
    llm.unload();

    // A new download lands at the same path, and this one would abort the
    // library: loaded in-process unchecked, it would end this test.
    const fs::path next = dir / "next.gguf";
    // Prepared under another name and then renamed over the model, so the path changes from a good
    // file to a bad one in a single step.
    fs::copy_file(endsAtOnce(), next);
    ASSERT_EQ(setMetadata(next, "qwen2.block_count", 0), "");
    fs::rename(next, model);
    // A pass remembered for the path alone would let this file through; the result has to belong
    // to the file that was checked.
    EXPECT_FALSE(llm.ensureLoaded());
    fs::remove_all(dir);
}

TEST(LocalLLM, CheckThatHangsFailsAtItsDeadline) {
    const fs::path dir = freshFolder("hanging-check");
    const fs::path check = dir / "check";
    {
        // The temporary stream closes at the end of this statement. The script must be complete
        // and no longer open for writing before it is run, as Linux refuses to execute a file that
        // is being written.
        std::ofstream(check) << "#!/bin/sh\nsleep 30\n";
    }
    fs::permissions(check, fs::perms::owner_all);
    Flows flows;
    LocalLLM::Options o = optionsFor(endsAtOnce());
    o.modelCheckProgram = check;
    o.modelCheckDeadline = std::chrono::milliseconds(200);
    LocalLLM llm(o);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(llm.ensureLoaded());
    // Far above the 200 ms deadline to allow for a slow machine, yet far below the script's 30
    // seconds, so waiting for the script to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(flows.seen(), std::vector<std::string>{"model_load.internal"});
    fs::remove_all(dir);
}

TEST(LocalLLM, AFileThatPassedItsCheckIsNotCheckedAgainByALaterRunUntilItChanges) {
    // The check counts its runs, then fails or asks the real child.
    const fs::path dir = freshFolder("check-record");
    const fs::path check = dir / "check", runs = dir / "runs", failing = dir / "failing";
    {
        // Each run appends one line before anything else, so failed runs count too. While the
        // failing file exists the script exits with 1; otherwise exec replaces the shell with the
        // real check, whose exit status becomes the script's.
        std::ofstream(check) << "#!/bin/sh\necho run >> '" << runs.string() << "'\n[ -e '" << failing.string()
                             << "' ] && exit 1\nexec '" << BRINDLEX_MODELCHECK << "' \"$@\"\n";
    }
    fs::permissions(check, fs::perms::owner_all);
    const fs::path model = dir / "model.gguf";
    fs::copy_file(endsAtOnce(), model);
    // Before the first run the file does not exist; the stream then fails to open and the count is
    // 0.
    auto runsSoFar = [&] {
        std::ifstream in(runs);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    // A new object stands for a new program run: nothing in memory carries over, only the record
    // file does. Its cache folder is not created by the test.
    auto loadInANewRun = [&] {
        LocalLLM::Options o = optionsFor(model);
        o.modelCheckProgram = check;
        o.modelCheckRecord = dir / "cache" / "model-checks";
        LocalLLM llm(o);
        return llm.ensureLoaded();
    };
    std::ofstream(failing) << "";
    EXPECT_FALSE(loadInANewRun());
    EXPECT_EQ(runsSoFar(), 1);
    fs::remove(failing);
    EXPECT_TRUE(loadInANewRun()) << "a failed check is not recorded";
    EXPECT_EQ(runsSoFar(), 2);
    EXPECT_TRUE(loadInANewRun());
    EXPECT_EQ(runsSoFar(), 2) << "the second run loads without the check";
    // Only the time moves; size and content stay the same, so the time alone has to bring the
    // check back. The explicit five seconds do not depend on how finely the file system stores
    // times.
    fs::last_write_time(model, fs::last_write_time(model) + std::chrono::seconds(5));
    EXPECT_TRUE(loadInANewRun());
    EXPECT_EQ(runsSoFar(), 3) << "a changed file is checked again";
    EXPECT_TRUE(loadInANewRun());
    EXPECT_EQ(runsSoFar(), 3);
    fs::remove_all(dir);
}

TEST(LocalLLM, StoppedQuestionsLeaveTheQueueOrEndTheirGeneration) {
    // The first question's load waits in its model check until the test
    // releases it, so the worker is busy for as long as the test needs.
    const fs::path dir = freshFolder("stop-tokens");
    const fs::path check = dir / "check";
    const fs::path release = dir / "release";
    {
        // Polls for the release file and only then becomes the real check, so the load passes
        // normally once the test lets it go.
        std::ofstream(check) << "#!/bin/sh\nwhile [ ! -e '" << release.string() << "' ]; do sleep 0.01; done\nexec '"
                             << BRINDLEX_MODELCHECK << "' \"$@\"\n";
    }
    fs::permissions(check, fs::perms::owner_all);
    setLanguage("zh-Hans");
    LocalLLM::Options o = optionsFor(colonThenA());
    o.modelCheckProgram = check;
    LocalLLM llm(o);

    std::stop_source first, second;
    // The start value is neither an absent answer nor one the model gives, so finding nullopt
    // later proves that ask() returned it.
    std::optional<std::string> firstAnswer = "unset", secondAnswer = "unset";
    std::thread firstAsker([&] { firstAnswer = llm.ask("q", "c", first.get_token()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // triedLoad() turns true while the load is still held in the check, which shows that the
    // worker has taken the first question. The deadline keeps a broken load from hanging the test.
    while (!llm.triedLoad() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(llm.triedLoad()) << "the first question runs";

    std::thread secondAsker([&] { secondAnswer = llm.ask("q", "c", second.get_token()); });
    // The stop may arrive before or after the question is queued; both must end it while the
    // worker is still held.
    second.request_stop();
    secondAsker.join();  // while the worker is still on the first question
    EXPECT_EQ(secondAnswer, std::nullopt) << "the waiting question left the queue without running";
    EXPECT_FALSE(fs::exists(release));

    // Stopped before the release: in the other order the generation could finish first and give an
    // answer.
    first.request_stop();  // running: its generation ends at the first token
    std::ofstream(release) << "";
    firstAsker.join();
    EXPECT_EQ(firstAnswer, std::nullopt);
    // The stop ended the question only; the load it had started was completed and kept.
    EXPECT_TRUE(llm.isLoaded());
    // An already stopped token never starts; without a stop the model answers.
    EXPECT_EQ(llm.ask("q", "c", first.get_token()), std::nullopt);
    EXPECT_EQ(llm.ask("q", "c", {}), std::string(24, 'a'));
    fs::remove_all(dir);
}

TEST(LocalLLM, Qwen3FileNameInAnyCaseGivesTheNonThinkingPrompt) {
    const fs::path dir = freshFolder("qwen3");
    for (auto [name, nonThinking] : {std::pair{"qwen3-1.7b-q4_k_m.GGUF", true}, {"Qwen3-1.7B-Q4_K_M.gguf", true},
                                     {"Qwen3-1.7B-Q4_K_M.gguf.bak", false}, {"qwen2.5-0.5b-instruct-q4_k_m.gguf", false}}) {
        // The link carries the name under test and its target is called ends-at-once.gguf.
        // Resolving the link first would give false for every row.
        fs::create_symlink(endsAtOnce(), dir / name);
        LocalLLM llm(optionsFor(dir / name));
        ASSERT_TRUE(llm.ensureLoaded()) << name;
        EXPECT_EQ(llm.nonThinking(), nonThinking) << name;
        llm.unload();
        EXPECT_FALSE(llm.nonThinking());
    }
    fs::remove_all(dir);
}

TEST(LocalLLM, AskAnswersWithinTheNameGrammar) {
    for (auto [language, length] : {std::pair{"zh-Hans", 24}, {"en", 48}}) {
        setLanguage(language);
        LocalLLM llm(optionsFor(colonThenA()));
        // At every step the model rates ":" at 10 and "a" at 5. The grammar bars ":", so "a" wins
        // until the upper limit, 24 or 48, after which only the end is allowed.
        EXPECT_EQ(llm.ask("公司名？", "一份发票", {}), std::string(static_cast<std::size_t>(length), 'a')) << language;
    }
    setLanguage("zh-Hans");
}

TEST(LocalLLM, AnswersThatDoNotEndOrAreNotTextAreAbsent) {
    struct Case {
        const char* what;
        fs::path model;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"64 tokens without an end", onlyA(), std::nullopt},
        {"a lone byte of a character", loneByteThenEnd(), std::nullopt},
        {"no bytes", endsAtOnce(), std::nullopt},
    };
    for (const Case& c : cases) {
        LocalLLM llm(optionsFor(c.model));
        ASSERT_TRUE(llm.ensureLoaded()) << c.what;
        // Asked through the handle without a grammar, since the grammar would end the row of "a"
        // at its length limit. Here it runs into the limit of 64 tokens and counts as absent.
        EXPECT_EQ(llm.handle()->generate(LocalLLM::chatPrompt("q", "c", false), std::nullopt, 64, {}), c.answer) << c.what;
    }
    LocalLLM unloaded(optionsFor(onlyA()));
    // The handle exists before any load, and generating through it does not load the model.
    EXPECT_EQ(unloaded.handle()->generate("prompt", std::nullopt, 4, {}), std::nullopt);
}

TEST(LocalLLM, ShutdownGivesUpAtTheDeadlineWithTheModelStillLoaded) {
    Flows flows;
    LocalLLM::Options o = optionsFor(endsAtOnce());
    o.shutdownDeadline = std::chrono::milliseconds(200);
    LocalLLM llm(o);
    ASSERT_TRUE(llm.ensureLoaded());

    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread other([&] {
        // The guard lives until the thread function returns, so the model stays in use through the
        // whole wait below.
        auto guard = llm.handle()->hold();
        std::unique_lock g(m);
        holding = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    });
    {
        std::unique_lock g(m);
        // Without this wait the close could run before the other thread has its hold, and succeed.
        cv.wait(g, [&] { return holding; });
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(llm.closeForTermination());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(5));
    {
        std::lock_guard g(m);
        release = true;
    }
    cv.notify_all();
    // The join makes sure the hold is gone before the model is closed again.
    other.join();
    EXPECT_TRUE(llm.isLoaded());

    // Once closed, no model is loaded again.
    EXPECT_TRUE(llm.closeForTermination());
    EXPECT_FALSE(llm.isLoaded());
    // Elsewhere an unload allows a new load; after a successful close it must not, and the refused
    // attempt is reported as cancelled.
    llm.unload();
    EXPECT_FALSE(llm.ensureLoaded());
    EXPECT_EQ(flows.seen().back(), "model_load.cancelled");
}

TEST(LocalLLM, WarmUpLoadsTheModel) {
    LocalLLM llm(optionsFor(endsAtOnce()));
    llm.warmUp();
    EXPECT_TRUE(llm.isLoaded());
    llm.warmUpInBackground();
    EXPECT_TRUE(llm.ensureLoaded());  // runs after the background warm-up
}

TEST(LocalLLM, GenerationsFromOtherThreadsMeetUnloadsSafely) {
    LocalLLM llm(optionsFor(abThenEnd()));
    ASSERT_TRUE(llm.ensureLoaded());
    const std::string prompt = LocalLLM::chatPrompt("q", "c", false);
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread asker([&] {
        while (!done) {
            const auto a = llm.handle()->generate(prompt, std::nullopt, 64, {});
            // No answer is fine, as the model may be unloaded at that moment; an answer that does
            // come must be whole, never cut short by an unload.
            if (a) {
                EXPECT_EQ(*a, "ab");
                ++answered;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the unloads in
        }
    });
    for (int i = 0; i < 2; ++i) {
        llm.unload();
        EXPECT_TRUE(llm.ensureLoaded());
        // Gives the asker time with a loaded model, so that at least one answer is counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    asker.join();
    EXPECT_GT(answered.load(), 0);
}
