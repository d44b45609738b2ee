// SPDX-License-Identifier: GPL-3.0-or-later
// The front end of the built-in language model: finds the model file, loads
// it once on demand through the in-process model bridge, builds the chat
// prompt and the name grammar every question to the built-in model uses, and
// runs one generation at a time.
//
// Loading, unloading, asking and warming up run one at a time on the object's
// own worker thread; the blocking calls wait for their turn there. A question
// or warm-up comes with a stop token: stopped while it waits, it leaves the
// queue without running (the caller returns at once); stopped while it runs,
// the generation ends at the next token. Every read or write of the bridge
// handle and every bridge call happens under the handle's lock, which
// termination waits for with a deadline.
//
// A model file's first load in a run is tried in the child program
// brindlex-modelcheck beside the application: a file that makes the library
// abort ends the child, and the application only records a failed load.
// Standard C++ over core's Loc, no Qt.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/modelfiles.h"

struct lb_handle;
namespace brindlex {
class ModelCheck;
}

class LocalLLM : public LocalModelFiles {
public:
    // The bridge handle and its lock, shared with the threads that generate.
    class Handle {
    public:
        ~Handle();

        // The answer, or absent when no model is loaded, the generation fails
        // or stops before the model's own end (`stop` is looked at before
        // every token), gives no bytes, or holds anything that is not valid
        // UTF-8.
        std::optional<std::string> generate(std::string_view prompt, std::optional<std::string_view> grammar,
                                            int maxTokens, std::stop_token stop);

        // Keeps every other user of the handle waiting while it is held
        // (termination included).
        std::unique_lock<std::timed_mutex> hold() { return std::unique_lock(lock_); }

    private:
        friend class LocalLLM;
        std::timed_mutex lock_;
        lb_handle* ctx_ = nullptr;  // guarded by lock_
        bool closed_ = false;       // guarded by lock_
    };

    struct Options {
        // Where the model file is; the table of known files by default.
        std::function<std::optional<std::filesystem::path>()> modelPath;
        // The child program that tries a file's first load; beside the
        // running program by default.
        std::filesystem::path modelCheckProgram;
        std::chrono::milliseconds modelCheckDeadline{std::chrono::seconds(60)};
        // Where the files that passed the check are kept across runs, for a
        // check program of its own; none when empty.
        std::filesystem::path modelCheckRecord;
        std::chrono::milliseconds shutdownDeadline{std::chrono::seconds(20)};
        std::int32_t contextSize = 2048;
    };

    LocalLLM();
    explicit LocalLLM(Options options);
    ~LocalLLM();
    LocalLLM(const LocalLLM&) = delete;
    LocalLLM& operator=(const LocalLLM&) = delete;

    static LocalLLM& shared();

    // Whether a model is loaded after the call. A failed attempt is not
    // repeated until unload().
    bool ensureLoaded();
    // Releases the model, allows a new load and moves the backend generation on.
    void unload();
    // The built-in backend's answer to one short question about the content;
    // absent as well when `stop` ends it.
    std::optional<std::string> ask(std::string_view question, std::string_view content, std::stop_token stop);
    // Loads the model and decodes the system instruction once.
    void warmUp(std::stop_token stop = {});
    // warmUp() on the worker thread; returns at once. Skipped when `stop`
    // was stopped before its turn.
    void warmUpInBackground(std::stop_token stop = {});

    // Termination: waits for the handle's lock until the shutdown deadline,
    // then closes the handle (no model is loaded again) and frees the model.
    // False when the deadline passed first; the handle is then left as it is.
    bool closeForTermination();
    // closeForTermination() of the shared object.
    static bool shutdown();

    static std::string chatPrompt(std::string_view question, std::string_view content, bool nonThinking);
    static std::string nameGrammar();

    const std::shared_ptr<Handle>& handle() const { return handle_; }
    bool triedLoad() const { return triedLoad_.load(); }
    bool nonThinking() const { return nonThinking_.load(); }
    bool isLoaded() const;

private:
    struct Executor;

    // Runs `f` on the worker after the work posted before it and waits for
    // its result; a value-initialised result when `stop` takes it out of the
    // queue first.
    template <class F>
    auto runSerially(F f, std::stop_token stop = {}) -> decltype(f());
    bool load();
    void warmUpOnWorker(const std::stop_token& stop);

    Options options_;
    std::shared_ptr<Handle> handle_ = std::make_shared<Handle>();
    std::atomic<bool> triedLoad_{false};
    std::atomic<bool> nonThinking_{false};
    // The check child's verdicts this run, by path and stat identity, so a
    // file replaced at the same path is checked again.
    brindlex::ModelCheck* modelCheck_ = nullptr;
    std::unique_ptr<brindlex::ModelCheck> ownCheck_;  // for a child given in the options
    std::unique_ptr<Executor> executor_;
};
