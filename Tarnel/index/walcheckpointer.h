// SPDX-License-Identifier: GPL-3.0-or-later
// Copies the content index's write-ahead log into its file on a thread of
// its own ("brindlex.ixckpt": Linux keeps 15 characters of a thread's name),
// with a connection of its own, so that the database thread only writes.
//
// SQLite's own checkpoint runs inside the commit that fills the log past
// 1000 pages: the writing thread then copied each batch of a full pass into
// the file and waited for two syncs before it began the next one. Here the
// database thread asks for the copy after such a commit and goes on writing;
// WAL lets a checkpoint run beside the writer. It is the same checkpoint
// SQLite would run (PASSIVE, syncing the log before the file and the file
// after), only on another thread: a process killed at any moment leaves the
// log and the file as a checkpoint on the writer would.
//
// The log is restarted only by a write that begins when all of it is in
// the file, which a copy running beside the writer rarely finishes in time.
// So once the log passes a limit the writer copies the rest itself (after
// the worker's copy in progress ends) and the next write starts the log
// again: the log stays under the limit plus one transaction.
#pragma once

#include <filesystem>
#include <memory>

struct sqlite3;

namespace platform {
class OwnedThread;
}

namespace brindlex {

class WalCheckpointer {
public:
    explicit WalCheckpointer(std::filesystem::path file);
    ~WalCheckpointer();  // waits for a copy in progress; closes the connection
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Log pages after a commit below which nothing is copied (SQLite's own
    // default), and past which the writer copies the rest itself: 256 MB
    // of 4 KB pages, several batches of a full pass, so that the writer
    // copies one batch in several. The log file is cut back to 64 MB when
    // it starts again.
    struct Limits {
        int copyPages = 1000;
        int limitPages = 65536;
    };
    // The limits of the checkpointers made from now on (tests use small ones).
    static void setLimits(Limits limits);

    // Installs itself as the connection's commit hook (in place of SQLite's
    // automatic checkpoint). The connection is the writer of the same file.
    void watch(sqlite3* writer);
    // Waits for a copy in progress and closes the worker's connection: the
    // file at the path is about to be replaced. The next request opens it
    // again.
    void detach();
    // Returns once the worker is not copying: a checkpoint of the writer's
    // own that must copy everything (TRUNCATE) fails at once while another
    // runs.
    void waitIdle();

private:
    struct Shared;
    static int afterCommit(void* self, sqlite3* db, const char* schema, int pages);
    std::shared_ptr<Shared> shared_;
    Limits limits_;
    std::unique_ptr<platform::OwnedThread> thread_;
};

}  // namespace brindlex
