// SPDX-License-Identifier: GPL-3.0-or-later
#include "index/indexstore.h"

#include <pthread.h>

#include <atomic>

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

    // The search thread's side. `current` names the file the database
    // thread has open for reading (0: none to read yet); the search thread
    // opens its connection again when it changes.
    std::condition_variable searchWake;
    std::deque<Entry> searches;
    bool searchStopping = false;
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

    // The search thread: each job on its own read-only connection, opened
    // for the file the database thread last had open. Without one, the job
    // goes to the database thread as a read.
    void searchLoop(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "brindlex.indexread");
        std::stop_callback onStop(stop, [this] {
            std::lock_guard g(lock);
            searchStopping = true;
            searchWake.notify_all();
        });
        std::unique_ptr<ContentIndexDatabase> reader;
        std::uint64_t readerFor = 0;
        for (;;) {
            Entry e;
            std::uint64_t file = 0;
            {
                std::unique_lock g(lock);
                searchWake.wait(g, [&] { return searchStopping || !searches.empty(); });
                if (searchStopping) break;
                e = std::move(searches.front());
                searches.pop_front();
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
            dropped.swap(searches);
        }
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
    searchThread_ = std::make_unique<platform::OwnedThread>(
        [state](std::stop_token stop) { state->searchLoop(stop); }, std::chrono::milliseconds(3000));
}

// The search thread ends first: it hands jobs to the database thread.
IndexStore::~IndexStore() {
    searchThread_.reset();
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
        state_->searches.push_back(std::move(e));
        state_->searchWake.notify_one();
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
