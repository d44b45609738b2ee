// SPDX-License-Identifier: GPL-3.0-or-later
#include "index/walcheckpointer.h"

#include <pthread.h>
#include <sqlite3.h>

#include <condition_variable>
#include <atomic>
#include <mutex>

#include "platform/ownedthread.h"

namespace brindlex {

struct WalCheckpointer::Shared {
    std::filesystem::path file;
    std::mutex lock;
    std::condition_variable wake;
    bool asked = false;    // a copy is asked for
    bool running = false;  // the worker is copying
    bool closing = false;  // the worker is to close its connection
    bool stopping = false;

    // Waits until the worker neither copies nor is about to; the lock is held.
    void settle(std::unique_lock<std::mutex>& g) {
        asked = false;
        wake.wait(g, [&] { return !running; });
    }

    void loop(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "brindlex.ixckpt");
        std::stop_callback onStop(stop, [this] {
            std::lock_guard g(lock);
            stopping = true;
            wake.notify_all();
        });
        sqlite3* db = nullptr;
        std::unique_lock g(lock);
        for (;;) {
            wake.wait(g, [&] { return stopping || asked || closing; });
            if (stopping) break;
            if (closing) {
                if (db) sqlite3_close_v2(db);
                db = nullptr;
                closing = false;
                wake.notify_all();
                continue;
            }
            asked = false;
            running = true;
            g.unlock();
            // Only the writer of the file asks, so the file exists; it is
            // never created here. A connection finds the log at its first
            // read.
            if (!db && (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
                            SQLITE_OK ||
                        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)) {
                sqlite3_close_v2(db);
                db = nullptr;
            }
            if (db) sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            g.lock();
            running = false;
            wake.notify_all();
        }
        g.unlock();
        if (db) sqlite3_close_v2(db);
    }
};

namespace {

std::atomic<int> copyPagesSetting{WalCheckpointer::Limits{}.copyPages};
std::atomic<int> limitPagesSetting{WalCheckpointer::Limits{}.limitPages};

}  // namespace

void WalCheckpointer::setLimits(Limits limits) {
    copyPagesSetting = limits.copyPages;
    limitPagesSetting = limits.limitPages;
}

WalCheckpointer::WalCheckpointer(std::filesystem::path file)
    : shared_(std::make_shared<Shared>()), limits_{copyPagesSetting.load(), limitPagesSetting.load()} {
    shared_->file = std::move(file);
    auto shared = shared_;
    thread_ = std::make_unique<platform::OwnedThread>([shared](std::stop_token stop) { shared->loop(stop); },
                                                      std::chrono::milliseconds(3000));
}

WalCheckpointer::~WalCheckpointer() {
    detach();
    thread_.reset();
}

void WalCheckpointer::watch(sqlite3* writer) {
    sqlite3_wal_hook(writer, &WalCheckpointer::afterCommit, this);
    sqlite3_exec(writer, "PRAGMA journal_size_limit=67108864", nullptr, nullptr, nullptr);
}

void WalCheckpointer::detach() {
    std::unique_lock g(shared_->lock);
    shared_->settle(g);
    shared_->closing = true;
    shared_->wake.notify_all();
    shared_->wake.wait(g, [&] { return !shared_->closing || shared_->stopping; });
}

void WalCheckpointer::waitIdle() {
    std::unique_lock g(shared_->lock);
    shared_->settle(g);
}

int WalCheckpointer::afterCommit(void* self, sqlite3* db, const char* schema, int pages) {
    auto& me = *static_cast<WalCheckpointer*>(self);
    auto& s = *me.shared_;
    if (pages < me.limits_.copyPages) return SQLITE_OK;
    if (pages < me.limits_.limitPages) {
        std::lock_guard g(s.lock);
        s.asked = true;
        s.wake.notify_all();
        return SQLITE_OK;
    }
    me.waitIdle();
    // What the worker has not copied yet; a reader still on an old commit
    // keeps its part in the log until a later commit copies again.
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

}  // namespace brindlex
