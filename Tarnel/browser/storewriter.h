// SPDX-License-Identifier: GPL-3.0-or-later
// StoreWriter: the one serial writer of the application-state files. Every
// write of "recents.json", "folderviews.json", "session.json", "sidebar.json"
// and "favorites.json" goes through it.
//
// Invariants:
//  - per file only the newest bytes are kept: a submission replaces bytes of
//    the same file that are still waiting, so an older snapshot is never
//    written after a newer one;
//  - each file is replaced atomically (temporary file, fsync, rename), so a
//    reader never sees a half-written file;
//  - writes happen on the writer's own thread, one at a time, in no fixed
//    order across files;
//  - drain() returns when everything submitted before it is on disk (or has
//    failed); the destructor drains, then stops the thread. The shell drains
//    the shared store at quit and on SIGTERM, so nothing is lost at exit;
//  - write failures are ignored (the next write of that file brings it up to
//    date).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace brindlex {

// The serial writer of the state files (see the file comment).
class StoreWriter {
public:
    // Writes bytes to a file and returns errno (0 on success). The default
    // replaces the file atomically with mode 0600.
    using WriteFn = std::function<int(const std::filesystem::path& file, const std::string& bytes)>;

    explicit StoreWriter(WriteFn write = {});
    ~StoreWriter();

    // Queues the bytes for the file; returns a ticket for waitFor().
    std::uint64_t submit(const std::filesystem::path& file, std::string bytes);
    // Waits until the file holds the bytes of `ticket` or newer ones (or the
    // write of them failed).
    void waitFor(const std::filesystem::path& file, std::uint64_t ticket);
    // Waits until nothing is pending or being written.
    void drain();

    std::size_t pendingCount() const;
    std::uint64_t writesDone() const;  // write calls made so far (tests)

    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

private:
    // The newest bytes waiting for one file.
    struct Pending {
        std::string bytes;
        std::uint64_t ticket = 0;
    };
    void run();

    WriteFn write_;
    mutable std::mutex lock_;
    std::condition_variable cv_;
    std::map<std::filesystem::path, Pending> pending_;
    std::map<std::filesystem::path, std::uint64_t> written_;  // newest ticket done per file
    std::uint64_t nextTicket_ = 1;
    std::uint64_t writes_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brindlex
