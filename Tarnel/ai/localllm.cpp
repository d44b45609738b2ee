// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/localllm.h"

#include "ai/backendgeneration.h"
#include "ai/modelcheck.h"
#include "ai/modelruntime.h"
#include "brindlex/loc.h"
#include "common/telemetry.h"
#include "platform/spawn.h"
#include "platform/text.h"
#include "platform/xdgpaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;
namespace Telemetry = brindlex::Telemetry;

namespace {

// Runs the built-in model's questions through one worker thread and one locked bridge handle.
// Public calls go through runSerially, which posts a job to the Executor and blocks on a future,
// so load, unload and generation never overlap; warmUpInBackground posts without waiting.
// Termination and isLoaded skip the queue and take only the handle's lock, which is why load looks
// at closed_ and ctx_ again after each stretch without that lock. On the worker, load comes first,
// then Handle::generate with the text from chatPrompt and nameGrammar.
constexpr int kAnswerBuffer = 2048;
constexpr int kAnswerTokens = 64;
constexpr std::size_t kContentCharacters = 500;

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Changes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 name pass through
// unaltered.
std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Every language code other than exactly "en" gets the Chinese wording and length limit below.
bool isEnglish() { return brindlex::Loc::shared().language() == "en"; }

}  // namespace

// One worker thread that runs posted work in order. Work that has not
// started can be withdrawn: it is taken out of the queue and its `dropped`
// runs instead, on the withdrawing thread.
struct LocalLLM::Executor {
    struct Job {
        std::uint64_t id = 0;
        std::function<void()> run;
        std::function<void()> dropped;
    };

    Executor() : worker([this] { loop(); }) {}
    // Jobs still queued are run, not dropped: loop returns only once the queue is empty, so join
    // can take as long as all of them together.
    ~Executor() {
        {
            std::lock_guard g(m);
            stopping = true;
        }
        cv.notify_one();
        worker.join();
    }
    std::uint64_t post(std::function<void()> run, std::function<void()> dropped = {}) {
        std::uint64_t id = 0;
        {
            std::lock_guard g(m);
            id = ++lastId;
            jobs.push_back({id, std::move(run), std::move(dropped)});
        }
        cv.notify_one();
        return id;
    }
    // False when the job already started (or ended).
    bool withdraw(std::uint64_t id) {
        // Taken out under the lock but run and destroyed after it is released, so `dropped` may
        // itself post or withdraw without deadlocking on m.
        Job job;
        {
            std::lock_guard g(m);
            auto it = std::find_if(jobs.begin(), jobs.end(), [id](const Job& j) { return j.id == id; });
            if (it == jobs.end()) return false;
            job = std::move(*it);
            jobs.erase(it);
        }
        if (job.dropped) job.dropped();
        return true;
    }
    bool onWorker() const { return std::this_thread::get_id() == worker.get_id(); }

    void loop() {
        for (;;) {
            Job job;
            {
                std::unique_lock g(m);
                cv.wait(g, [this] { return stopping || !jobs.empty(); });
                // Woken with an empty queue means stopping is set; with jobs left, the loop keeps
                // going even while stopping.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs without the lock, so other threads can post and withdraw meanwhile.
            job.run();
        }
    }

    std::mutex m;
    std::condition_variable cv;
    std::deque<Job> jobs;
    std::uint64_t lastId = 0;
    bool stopping = false;
    std::thread worker;  // last: starts after the fields above exist
};

template <class F>
auto LocalLLM::runSerially(F f, std::stop_token stop) -> decltype(f()) {
    using R = decltype(f());
    // A job that calls back into a blocking method would wait for itself in the queue, so on the
    // worker `f` runs directly.
    if (executor_->onWorker()) return stop.stop_requested() ? R() : f();
    // Exactly one of the two sets it: the worker, or the withdrawal.
    auto done = std::make_shared<std::promise<R>>();
    std::future<R> result = done->get_future();
    auto run = [done, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                done->set_value();
            } else {
                done->set_value(f());
            }
        } catch (...) {
            // An exception from `f` reaches the waiting caller through the future instead of
            // ending the worker thread.
            done->set_exception(std::current_exception());
        }
    };
    auto dropped = [done] {
        if constexpr (std::is_void_v<R>)
            done->set_value();
        else
            done->set_value(R());
    };
    const std::uint64_t id = executor_->post(std::move(run), std::move(dropped));
    // Runs at once when the token is already stopped; leaving the scope
    // waits for a withdrawal running on another thread.
    std::stop_callback withdraw(stop, [this, id] { executor_->withdraw(id); });
    // Returns only after the job has run or been dropped, so `f` may hold references and string
    // views into the caller's frame, as ask does.
    return result.get();
}

LocalLLM::Handle::~Handle() {
    if (ctx_) brindlex::modelRuntime()->free(ctx_);
}

std::optional<std::string> LocalLLM::Handle::generate(std::string_view prompt, std::optional<std::string_view> grammar,
                                                      int maxTokens, std::stop_token stop) {
    std::lock_guard guard(lock_);
    if (!ctx_) return std::nullopt;
    // A string_view need not end in NUL, and the bridge takes C strings.
    const std::string promptText(prompt);
    const std::string grammarText(grammar.value_or(std::string_view{}));
    std::vector<char> buffer(kAnswerBuffer, '\0');
    // Has no captures, so it converts to the plain function pointer the bridge wants; the token
    // travels as the user pointer and is this call's own parameter, alive until generate returns.
    std::int32_t (*const stopped)(void*, std::int32_t) = [](void* token, std::int32_t) -> std::int32_t {
        return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
    };
    // A handle is only made through the runtime, which stays open.
    const brindlex::ModelFunctions* runtime = brindlex::modelRuntime();
    const std::int32_t n =
        runtime->generate(ctx_, promptText.c_str(), grammar ? grammarText.c_str() : nullptr, maxTokens, buffer.data(),
                          kAnswerBuffer, stop.stop_possible() ? stopped : nullptr, &stop);
    // Zero bytes count as no answer, like a negative count. A truncated text is discarded whole,
    // so a name cut off at the token limit never reaches the caller.
    if (n < 1 || runtime->lastTruncated(ctx_) != 0) return std::nullopt;
    std::string text = platform::sanitizedUtf8(std::string_view(buffer.data()));
    // These three bytes are U+FFFD, the replacement character. An answer in which the model wrote
    // that character itself is refused too.
    if (text.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
    return text;
}

LocalLLM::LocalLLM() : LocalLLM(Options{}) {}

LocalLLM::LocalLLM(Options options) : options_(std::move(options)), executor_(std::make_unique<Executor>()) {
    if (!options_.modelPath) options_.modelPath = [] { return LocalLLM::modelPath(); };
    // The usual child shares its verdicts with the window's readiness, which
    // has tried the file by the time a first question comes.
    if (options_.modelCheckProgram.empty()) {
        // The shared checker has its own deadline and record file; modelCheckDeadline and
        // modelCheckRecord from the options count only when a program is given as well.
        options_.modelCheckProgram = brindlex::ModelCheck::besideProgram();
        modelCheck_ = &brindlex::ModelCheck::shared();
    } else {
        ownCheck_ = std::make_unique<brindlex::ModelCheck>(options_.modelCheckProgram, options_.modelCheckDeadline,
                                                           options_.modelCheckRecord);
        modelCheck_ = ownCheck_.get();
    }
}

// Queued jobs use this object, so the worker must end before anything is released. The handle may
// outlive the object through other shared owners; clearing ctx_ keeps its destructor from freeing
// the model twice and makes their later generate calls return nothing.
LocalLLM::~LocalLLM() {
    executor_.reset();  // finishes queued work first
    std::lock_guard guard(handle_->lock_);
    if (handle_->ctx_) {
        brindlex::modelRuntime()->free(handle_->ctx_);
        handle_->ctx_ = nullptr;
    }
}

LocalLLM& LocalLLM::shared() {
    static LocalLLM instance;
    return instance;
}

bool LocalLLM::isLoaded() const {
    std::lock_guard guard(handle_->lock_);
    return handle_->ctx_ != nullptr;
}

bool LocalLLM::ensureLoaded() {
    return runSerially([this] { return load(); });
}

// Runs on the worker only, so testing and then setting triedLoad_ needs no further lock. The flag
// is set before the outcome is known: a missing file or a closed handle also uses up the one
// attempt until unload().
bool LocalLLM::load() {
    if (isLoaded()) return true;
    if (triedLoad_) return false;
    triedLoad_ = true;

    const std::optional<fs::path> path = options_.modelPath();
    if (!path || !isRegularFile(*path)) {
        Telemetry::FlowTimer(Telemetry::Flow::modelLoad).finish(false, Telemetry::Reason::unsupported);
        return false;
    }
    // Decided from the file name alone, ignoring ASCII case; chatPrompt uses it to add the empty
    // thinking block.
    nonThinking_ = asciiLower(path->filename().string()) == asciiLower(qwen3FileName);

    Telemetry::FlowTimer flow(Telemetry::Flow::modelLoad);
    {
        std::lock_guard guard(handle_->lock_);
        if (handle_->closed_) {
            flow.finish(false, Telemetry::Reason::cancelled);
            return false;
        }
        if (handle_->ctx_) {
            flow.finish(true);
            return true;
        }
    }
    // The child holds no lock of ours: it never touches the handle.
    if (!modelCheck_->passes(*path)) {
        flow.finish(false, Telemetry::Reason::internal);
        return false;
    }
    // The runtime is opened here, for a file the child loaded, and not before.
    const brindlex::ModelFunctions* runtime = brindlex::modelRuntime();
    if (!runtime) {
        flow.finish(false, Telemetry::Reason::unsupported);
        return false;
    }
    bool loaded = false;
    {
        std::lock_guard guard(handle_->lock_);
        // The lock was free while the child ran, which can take up to the check's deadline, so
        // termination may have closed the handle since the first look.
        if (handle_->closed_) {
            flow.finish(false, Telemetry::Reason::cancelled);
            return false;
        }
        if (!handle_->ctx_) handle_->ctx_ = runtime->load(path->c_str(), options_.contextSize, -1);
        loaded = handle_->ctx_ != nullptr;
    }
    if (loaded)
        flow.finish(true);
    else
        flow.finish(false, Telemetry::Reason::internal);
    // Asks again rather than returning `loaded`, since termination can free the model as soon as
    // the lock is released.
    return isLoaded();
}

void LocalLLM::unload() {
    runSerially([this] {
        {
            std::lock_guard guard(handle_->lock_);
            if (handle_->ctx_) {
                brindlex::modelRuntime()->free(handle_->ctx_);
                handle_->ctx_ = nullptr;
            }
        }
        // Lets the next load try again, for instance after a model file has been added. closed_
        // stays as it is, so nothing loads after termination.
        triedLoad_ = false;
        nonThinking_ = false;
        InferenceBackend::bump();
    });
}

std::optional<std::string> LocalLLM::ask(std::string_view question, std::string_view content, std::stop_token stop) {
    return runSerially(
        [this, question, content, stop]() -> std::optional<std::string> {
            // Loading and generating share one job, so no unload can come between them.
            if (!load()) return std::nullopt;
            return handle_->generate(chatPrompt(question, content, nonThinking_), nameGrammar(), kAnswerTokens, stop);
        },
        stop);
}

void LocalLLM::warmUp(std::stop_token stop) {
    runSerially([this, stop] { warmUpOnWorker(stop); }, stop);
}

void LocalLLM::warmUpInBackground(std::stop_token stop) {
    executor_->post([this, stop] {
        if (!stop.stop_requested()) warmUpOnWorker(stop);
    });
}

void LocalLLM::warmUpOnWorker(const std::stop_token& stop) {
    // One token is enough to have the prompt decoded; the answer is thrown away.
    if (load()) (void)handle_->generate(chatPrompt("hi", "hi", nonThinking_), nameGrammar(), 1, stop);
}

bool LocalLLM::closeForTermination() {
    // Waits on the calling thread, not in the worker's queue, so only the current holder of the
    // lock delays it and not the jobs behind.
    if (!handle_->lock_.try_lock_for(options_.shutdownDeadline)) return false;
    handle_->closed_ = true;
    if (handle_->ctx_) {
        brindlex::modelRuntime()->free(handle_->ctx_);
        handle_->ctx_ = nullptr;
    }
    handle_->lock_.unlock();
    return true;
}

bool LocalLLM::shutdown() { return shared().closeForTermination(); }

// The fixed instruction comes first, so prompts in the same language begin with the same text that
// the warm-up has already decoded. Only the content is shortened, to 500 graphemes; the question
// goes in at full length.
std::string LocalLLM::chatPrompt(std::string_view question, std::string_view content, bool nonThinking) {
    std::string p =
        "<|im_start|>system\n你是文件信息提取助手。只输出答案本身（公司名/标题/主题等真实内容），绝不解释、绝不复述或改写问题里的话。"
        "答案语言跟随内容语言：内容是中文就用中文（除英文专有名外不要翻成英文），内容是英文就用英文、不要翻成中文；判断不了时用";
    p += isEnglish() ? "English" : "中文";
    p += "。<|im_end|>\n<|im_start|>user\n";
    p += question;
    p += "\n内容片段：\n";
    p += platform::firstGraphemes(content, kContentCharacters);
    p += "<|im_end|>\n<|im_start|>assistant\n";
    // An already closed thinking block makes the model begin with the answer itself.
    if (nonThinking) p += "<think>\n\n</think>\n\n";
    return p;
}

// Allows 2 to 48 characters in English and 2 to 24 otherwise. Quotes, backslashes, braces, colons,
// angle brackets, line breaks and tabs are excluded, which keeps the answer to one line without
// tags or JSON.
std::string LocalLLM::nameGrammar() {
    std::string g = "root ::= name\nname ::= char{2,";
    g += isEnglish() ? "48" : "24";
    g += "}\nchar ::= [^\"\\\\{}:<>\\n\\r\\t]";
    return g;
}
