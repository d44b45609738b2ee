// SPDX-License-Identifier: GPL-3.0-or-later
// The content index's database thread: the one thread that owns the
// connection. Every use of the database is a job on it, one at a time; a
// caller off the main thread waits for its job with call(), the main thread
// posts with post() and gets its answer back by a queued call of its own.
//
// A job that only reads (a search, a count, a change test) may be given
// with callReading() or postReading(): it goes before the jobs that wait,
// and while a batch of rows is being written it runs between two of its
// rows, inside the batch's transaction on the same connection (it then
// sees the rows written so far). So a search never waits for a whole batch,
// and a pass can write large ones.
//
// A search goes further (callCommitted(), postCommitted()): it runs on a
// thread of its own with its own read-only connection, and reads the last
// commit while a write goes on, so it waits for no write at all. That
// connection is opened again whenever the database thread puts another
// file at the path (a fresh file, a migration, a damaged file set aside);
// while there is no current file to read (before the first open, a legacy
// file not yet migrated) such a job runs as a reading job. A search ranks
// its full-text matches over ranges of rows on a few helper threads
// ("brindlex.indexrank"), each with its own read-only connection.
//
// The database is opened by the first job (and again by a later one when
// opening failed). A job whose database turns out damaged mends it
// (ContentIndexDatabase::recover) before the next job runs; the note it
// leaves is read with takeNote().
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "index/indexdb.h"

namespace platform {
class OwnedThread;
}

namespace brindlex {

class IndexStore {
public:
    explicit IndexStore(std::filesystem::path file);
    ~IndexStore();  // drops the jobs not yet begun; waits for the running one
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // A job gets the open database; when it cannot be opened, the open error
    // is thrown to the caller instead.
    using Job = std::function<void(ContentIndexDatabase&)>;
    // Runs a job on the database thread and returns its result or throws its
    // exception; std::future_error when the store went before it ran.
    template <class F>
    auto call(F&& f) -> std::invoke_result_t<F&, ContentIndexDatabase&> {
        return callAs(Lane::write, f);
    }
    // The same for a job that only reads.
    template <class F>
    auto callReading(F&& f) -> std::invoke_result_t<F&, ContentIndexDatabase&> {
        return callAs(Lane::read, f);
    }
    // Runs a job later; `failed` gets the error when the database cannot be
    // opened or the job throws.
    void post(Job job, std::function<void(std::exception_ptr)> failed = {});
    // The same for a job that only reads.
    void postReading(Job job, std::function<void(std::exception_ptr)> failed = {});
    // A job that reads the last commit, on the search thread.
    template <class F>
    auto callCommitted(F&& f) -> std::invoke_result_t<F&, ContentIndexDatabase&> {
        return callAs(Lane::committed, f);
    }
    void postCommitted(Job job, std::function<void(std::exception_ptr)> failed = {});

    // The note of the last mend or set-aside of a damaged file (empty when
    // none since the last read), and whether a fresh file replaced one.
    std::string takeNote(bool* replaced = nullptr);

private:
    struct State;
    enum class Lane { write, read, committed };
    void enqueue(Job job, std::function<void(std::exception_ptr)> failed, Lane lane);

    template <class F>
    auto callAs(Lane lane, F& f) -> std::invoke_result_t<F&, ContentIndexDatabase&> {
        using R = std::invoke_result_t<F&, ContentIndexDatabase&>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        enqueue(
            [promise, &f](ContentIndexDatabase& db) {
                if constexpr (std::is_void_v<R>) {
                    f(db);
                    promise->set_value();
                } else {
                    promise->set_value(f(db));
                }
            },
            [promise](std::exception_ptr e) { promise->set_exception(e); }, lane);
        return future.get();
    }

    std::filesystem::path file_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::OwnedThread> thread_;
    std::vector<std::unique_ptr<platform::OwnedThread>> readerThreads_;  // [0]: the search thread
};

}  // namespace brindlex
