// SPDX-License-Identifier: GPL-3.0-or-later
// The CJK pair table in a file of its own ("….sqlite-cjk" beside the index),
// written on a thread of its own ("brindlex.ixpair") while the database
// thread writes the documents and the word table: SQLite lets one writer
// per file, and the pairs were a third of the database thread's work.
//
// Design notes:
//  1. The file holds `content_cjk` (every pair of adjacent CJK code points,
//     our tokenizer, detail=none, contentless: a row is deleted through
//     FTS5's 'delete' command with the values it was written with, which the
//     database thread reads from `documents`) and `pair_mark` (file,
//     generation, cursor).
//  2. The index file's `pair_mark` (file, generation) changes in every write
//     transaction. A batch's pairs are written here while its rows are
//     written there; this file commits first with the new mark, then the
//     index file. A process killed between the two commits, or a write that
//     failed on one side, leaves marks that differ.
//  3. The pairs are kept in step only for rows whose id is below the cursor.
//     Marks that differ at open empty the table and set the cursor to 0;
//     between batches, this thread then reads the rows above the cursor from
//     the index file's last commit and moves the cursor past them, until it
//     reaches the end ("complete"). A batch waits for such a step to end and
//     none runs during a batch, so the cursor is fixed while a batch writes.
//  4. A search narrows through the pairs only when, in one read of both
//     files, the marks are equal and the cursor is complete; otherwise it
//     scans (the plain LIKE), which finds the same rows.
//  5. A failure here (a full disk, a damaged file) never fails a write of
//     the index: the batch commits without its pairs, the marks then differ,
//     and the owner makes this file again later.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brindlex {

struct PairMark {
    std::int64_t file = 0;
    std::int64_t generation = 0;
    bool operator==(const PairMark&) const = default;
};

// The cursor of a pair table that holds every row.
constexpr std::int64_t kPairsComplete = std::numeric_limits<std::int64_t>::max();

// The pair file of an index file: its path with "-cjk" added.
std::filesystem::path pairFileOf(const std::filesystem::path& indexFile);

class CjkPairStore {
public:
    // Opens the pair file of `indexFile` (making it when missing, making it
    // again when it cannot be read) on the pair thread and waits for that.
    // `current` is the index file's mark: a pair file with another mark is
    // emptied and filled again in the background.
    CjkPairStore(const std::filesystem::path& indexFile, PairMark current);
    ~CjkPairStore();  // abandons an open batch, ends the thread
    CjkPairStore(const CjkPairStore&) = delete;
    CjkPairStore& operator=(const CjkPairStore&) = delete;

    // False once opening or a write failed: nothing more is written.
    bool usable() const;
    // True when the file was made anew at opening (readers open it again).
    bool remade() const;

    // A batch, called by the database thread only. begin() waits for a
    // refill step and returns the cursor: only rows below it are given.
    // Views given to insert() stay valid until commit() or rollback()
    // returns; `owned` (when not empty and no pairs are given) is the text to
    // write instead.
    std::int64_t begin();
    void insert(std::int64_t id, std::string_view name, std::string_view text, const std::vector<std::uint32_t>* pairs,
                std::string owned = {});
    void remove(std::int64_t id, std::string name, std::string text);
    void removeAll();  // the table emptied; the cursor complete
    // Writes the mark and commits; false when the batch failed here.
    bool commit(PairMark mark);
    void rollback();
    // After the index file's commit failed once this file's had succeeded:
    // empties the table and fills it again for `current`.
    void restart(PairMark current);

    // Copies the log into the file and empties it; gives free pages back.
    void checkpoint();
    void vacuum();
    // Waits until the cursor is complete; false on timeout or failure.
    bool waitComplete(std::chrono::milliseconds timeout);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

}  // namespace brindlex
