// SPDX-License-Identifier: GPL-3.0-or-later
// The serial writer of the state files.
#include "browser/storewriter.h"

#include "platform/fs.h"

namespace brindlex {

// Callers leave bytes with submit, which parks them per file under lock_, and the one thread in
// run writes them out. Both sides share cv_: submit wakes the thread, and a finished write wakes
// waitFor and drain. Tickets rise across all files, so the larger one marks the newer bytes. The
// thread starts after write_ has its fallback, because run calls it unchecked.
StoreWriter::StoreWriter(WriteFn write) : write_(std::move(write)) {
    if (!write_) {
        write_ = [](const std::filesystem::path& file, const std::string& bytes) {
            return platform::replaceAtomically(file, bytes, 0600).err;
        };
    }
    thread_ = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter() {
    drain();
    {
        std::lock_guard<std::mutex> g(lock_);
        // Set under the lock, so run cannot miss the change between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

std::uint64_t StoreWriter::submit(const std::filesystem::path& file, std::string bytes) {
    std::uint64_t ticket;
    {
        std::lock_guard<std::mutex> g(lock_);
        ticket = nextTicket_++;
        Pending& p = pending_[file];
        p.bytes = std::move(bytes);
        p.ticket = ticket;
    }
    cv_.notify_all();
    return ticket;
}

void StoreWriter::waitFor(const std::filesystem::path& file, std::uint64_t ticket) {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait(g, [&] {
        auto it = written_.find(file);
        // A newer ticket also counts: if ticket 3 was replaced by 5 before being written, a caller
        // waiting for 3 returns once 5 is done.
        return it != written_.end() && it->second >= ticket;
    });
}

void StoreWriter::drain() {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait(g, [&] { return pending_.empty() && !writing_; });
}

std::size_t StoreWriter::pendingCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return pending_.size() + (writing_ ? 1 : 0);
}

std::uint64_t StoreWriter::writesDone() const {
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

void StoreWriter::run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        cv_.wait(g, [&] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, and drained
        // The oldest waiting submission first, so no file starves.
        auto next = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.ticket < next->second.ticket) next = it;
        std::filesystem::path file = next->first;
        Pending job = std::move(next->second);
        pending_.erase(next);
        // The job has already left pending_, so this flag keeps drain waiting while the write runs
        // unlocked.
        writing_ = true;
        g.unlock();
        (void)write_(file, job.bytes);  // failures are ignored by design
        g.lock();
        writing_ = false;
        ++writes_;
        std::uint64_t& done = written_[file];
        if (job.ticket > done) done = job.ticket;
        cv_.notify_all();
    }
}

}  // namespace brindlex
