// SPDX-License-Identifier: GPL-3.0-or-later
#include "index/indexstore.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "platform/ownedthread.h"

namespace brindlex {

struct IndexStore::State {
    std::filesystem::path file;
    std::mutex lock;
    std::condition_variable wake;
    struct Entry {
        Job job;
        std::function<void(std::exception_ptr)> failed;
    };
    std::deque<Entry> jobs;
    std::deque<Entry> reads;
    // Set while `reads` holds a job; read without the lock between rows.
    std::atomic<bool> readsWaiting{false};
    bool stopping = false;
    std::string note;
    bool replaced = false;
    // Touched by the database thread only.
    std::unique_ptr<ContentIndexDatabase> db;
    std::uint64_t opened = 0;  // databases made so far

    // The reading threads' side: the search thread (readers[0]) and the
    // helpers a search ranks on (the others). `current` names the file the
    // database thread has open for reading (0: none to read yet); a reading
    // thread opens its connection again when it changes.
    struct Reader {
        std::condition_variable wake;
        std::deque<Entry> jobs;
        bool stopping = false;
    };
    std::deque<Reader> readers;
    std::uint64_t current = 0;

    void keepNote(ContentIndexDatabase& d) {
        std::string n = d.takeRecoveryNote();
        if (n.empty()) return;
        std::lock_guard g(lock);
        note = std::move(n);
        replaced = replaced || d.replacedDamagedFile();
    }

    void run(Entry& e) {
        try {
            if (!db) {
                db = std::make_unique<ContentIndexDatabase>(file);
                ++opened;
                db->setBetweenRows([this] { serveReads(); });
                if (std::thread::hardware_concurrency() >= 2) db->checkpointOnWorker();
                keepNote(*db);
            }
        } catch (...) {
            db.reset();
            if (e.failed) e.failed(std::current_exception());
            return;
        }
        try {
            e.job(*db);
        } catch (const ContentIndexError& err) {
            if (err.damaged()) {
                if (db->recover())
                    keepNote(*db);
                else
                    db.reset();
            }
            if (e.failed) e.failed(std::current_exception());
        } catch (...) {
            if (e.failed) e.failed(std::current_exception());
        }
    }

    // After each job: which file there is to read, if any.
    void publish() {
        const std::uint64_t now =
            db && !db->legacySchema() && db->handle() ? (opened << 32) + db->replacements() + 1 : 0;
        std::lock_guard g(lock);
        current = now;
    }

    // A reading thread: each job on its own read-only connection, opened
    // for the file the database thread last had open. Without one, the job
    // goes to the database thread as a read. The search thread's connection
    // ranks a search's matches on the helpers too.
    void readerLoop(std::size_t index, std::stop_token stop) {
        pthread_setname_np(pthread_self(), index == 0 ? "brindlex.indexread" : "brindlex.indexrank");
        Reader& me = readers[index];
        std::stop_callback onStop(stop, [this, &me] {
            std::lock_guard g(lock);
            me.stopping = true;
            me.wake.notify_all();
        });
        std::unique_ptr<ContentIndexDatabase> reader;
        std::uint64_t readerFor = 0;
        for (;;) {
            Entry e;
            std::uint64_t file = 0;
            {
                std::unique_lock g(lock);
                me.wake.wait(g, [&] { return me.stopping || !me.jobs.empty(); });
                if (me.stopping) break;
                e = std::move(me.jobs.front());
                me.jobs.pop_front();
                file = current;
            }
            if (file != readerFor) {
                reader.reset();
                readerFor = 0;
            }
            if (file != 0 && !reader) {
                try {
                    reader = std::make_unique<ContentIndexDatabase>(this->file, ContentIndexDatabase::ReadOnly{});
                    readerFor = file;
                    if (index == 0 && readers.size() > 1)
                        reader->setRankHelpers(readers.size() - 1, [this](std::vector<ContentIndexDatabase::ReadJob>& jobs) {
                            runOnHelpers(jobs);
                        });
                } catch (...) {
                }
            }
            if (!reader) {
                std::lock_guard g(lock);
                reads.push_back(std::move(e));
                readsWaiting = true;
                wake.notify_one();
                continue;
            }
            try {
                e.job(*reader);
            } catch (...) {
                if (e.failed) e.failed(std::current_exception());
            }
        }
        std::deque<Entry> dropped;
        {
            std::lock_guard g(lock);
            dropped.swap(me.jobs);
        }
    }

    // Runs job i on helper i + 1 and waits for them all; the first error is
    // thrown. A helper that went (or dropped its job) counts as an error.
    void runOnHelpers(std::vector<ContentIndexDatabase::ReadJob>& jobs) {
        std::vector<std::future<void>> done;
        {
            std::lock_guard g(lock);
            for (std::size_t i = 0; i < jobs.size() && i + 1 < readers.size(); ++i) {
                auto promise = std::make_shared<std::promise<void>>();
                done.push_back(promise->get_future());
                readers[i + 1].jobs.push_back({[&job = jobs[i], promise](ContentIndexDatabase& db) {
                                                   job(db);
                                                   promise->set_value();
                                               },
                                               [promise](std::exception_ptr e) { promise->set_exception(e); }});
                readers[i + 1].wake.notify_one();
            }
        }
        std::exception_ptr first;
        for (auto& d : done) {
            try {
                d.get();
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (done.size() < jobs.size() && !first)
            first = std::make_exception_ptr(ContentIndexError(ContentIndexError::Kind::query, "no helper"));
        if (first) std::rethrow_exception(first);
    }

    // Takes the next job, a read first; the lock is held.
    Entry next() {
        std::deque<Entry>& from = reads.empty() ? jobs : reads;
        Entry e = std::move(from.front());
        from.pop_front();
        readsWaiting = !reads.empty();
        return e;
    }

    // Between two rows of a batch: the reads that wait run inside its
    // transaction. A damaged file is left to the batch, whose own write
    // meets it and mends it when the batch ends.
    void serveReads() {
        while (readsWaiting.load(std::memory_order_acquire)) {
            Entry e;
            {
                std::lock_guard g(lock);
                if (stopping || reads.empty()) return;
                std::swap(e, reads.front());
                reads.pop_front();
                readsWaiting = !reads.empty();
            }
            try {
                e.job(*db);
            } catch (...) {
                if (e.failed) e.failed(std::current_exception());
            }
        }
    }

    void loop(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "brindlex.index");
        std::stop_callback onStop(stop, [this] {
            std::lock_guard g(lock);
            stopping = true;
            wake.notify_all();
        });
        for (;;) {
            Entry e;
            {
                std::unique_lock g(lock);
                wake.wait(g, [&] { return stopping || !jobs.empty() || !reads.empty(); });
                if (stopping) break;
                e = next();
            }
            run(e);
            publish();
        }
        std::deque<Entry> dropped, droppedReads;
        {
            std::lock_guard g(lock);
            dropped.swap(jobs);
            droppedReads.swap(reads);
        }
        db.reset();
    }
};

IndexStore::IndexStore(std::filesystem::path file) : file_(std::move(file)), state_(std::make_shared<State>()) {
    state_->file = file_;
    auto state = state_;
    thread_ = std::make_unique<platform::OwnedThread>([state](std::stop_token stop) { state->loop(stop); },
                                                      std::chrono::milliseconds(3000));
    // A search ranks a common word's matches on several threads; a machine
    // of one or two cores ranks on the search thread alone.
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t helpers = cores >= 4 ? 4 : 0;
    for (std::size_t i = 0; i <= helpers; ++i) state_->readers.emplace_back();
    for (std::size_t i = 0; i <= helpers; ++i)
        readerThreads_.push_back(std::make_unique<platform::OwnedThread>(
            [state, i](std::stop_token stop) { state->readerLoop(i, stop); }, std::chrono::milliseconds(3000)));
}

// The search thread ends first (it waits for the helpers), then the helpers
// (they hand jobs to the database thread), then the database thread.
IndexStore::~IndexStore() {
    for (auto& t : readerThreads_) t.reset();
    thread_.reset();
}

void IndexStore::enqueue(Job job, std::function<void(std::exception_ptr)> failed, Lane lane) {
    std::lock_guard g(state_->lock);
    State::Entry e{std::move(job), std::move(failed)};
    switch (lane) {
    case Lane::write:
        state_->jobs.push_back(std::move(e));
        state_->wake.notify_one();
        break;
    case Lane::read:
        state_->reads.push_back(std::move(e));
        state_->readsWaiting = true;
        state_->wake.notify_one();
        break;
    case Lane::committed:
        state_->readers.front().jobs.push_back(std::move(e));
        state_->readers.front().wake.notify_one();
        break;
    }
}

void IndexStore::post(Job job, std::function<void(std::exception_ptr)> failed) {
    enqueue(std::move(job), std::move(failed), Lane::write);
}

void IndexStore::postReading(Job job, std::function<void(std::exception_ptr)> failed) {
    enqueue(std::move(job), std::move(failed), Lane::read);
}

void IndexStore::postCommitted(Job job, std::function<void(std::exception_ptr)> failed) {
    enqueue(std::move(job), std::move(failed), Lane::committed);
}

std::string IndexStore::takeNote(bool* replaced) {
    std::lock_guard g(state_->lock);
    std::string n;
    n.swap(state_->note);
    if (replaced) *replaced = state_->replaced;
    state_->replaced = false;
    return n;
}

}  // namespace brindlex
