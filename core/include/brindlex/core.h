// SPDX-License-Identifier: GPL-3.0-or-later
// The operations of the shared core that the agent tools and the application
// call: planning, applying and undoing plans, the transaction journal, and
// the agents' read-only view of workspaces. All run synchronously on the
// caller's thread, take no lock and start no thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindlex/records.h"
#include "brindlex/result.h"

namespace brindlex {

// Turns an operation's relative path into a standardized absolute path inside
// root. Errors: "必须使用工作区内相对路径：%@" (begins with "/"),
// "路径越界：%@" (leaves root lexically, holds a NUL byte, or its parent folder
// resolves outside the real root through a symbolic link).
Result<std::filesystem::path> resolveRelative(std::string_view relative, const std::filesystem::path& root);

namespace BrindlexCore {

// Checks the request against the registry and the disk and stores it in the
// plans folder. On any failure nothing is written.
Result<Plan> plan(const PlanRequest& request);

// Runs a stored plan and journals an "applied" transaction. The identifier
// must be a UUID text; anything else fails as a missing plan. An "applying"
// record of the transaction is appended before the first operation (when
// that fails, nothing is done). The first failing operation, or a failed
// "applied" append, stops the run: the operations already done are reversed,
// last first, the transaction is closed as "undone", and the error says how
// many were done and whether reversing them succeeded.
Result<Transaction> apply(const std::string& planID);

// Reverses the newest record of a transaction when it is "applied" or
// "applying" (a run that was killed) and journals an "undone" copy. An
// operation whose result is not on disk (never done, or already reversed) is
// passed over. When a step or the "undone" append fails, what this call
// reversed is done again, so the tree matches the journal once more.
Result<Transaction> undo(const std::string& transactionID);

// Appends one compact line to the journal (O_APPEND, one write; a line feed
// first when the file does not end in one).
Result<void> record(const Transaction& transaction);

// Every readable record in file order; lines that do not decode are skipped.
Result<std::vector<Transaction>> history();
// The newest `limit` readable records, oldest first; damaged lines skipped.
Result<std::vector<Transaction>> recentHistory(long long limit);
// The newest record with that id, or none; damaged lines skipped.
Result<std::optional<Transaction>> latestTransaction(const std::string& id);

// Hands each journal line (without its line feed), newest first, to the
// handler until it returns false. Reads 64 KiB chunks from the end.
Result<void> readJournalBackward(const std::function<bool(std::string_view line)>& handler);

// The first 100 visible children of a folder inside a workspace, in listing
// order. The folder is judged by its real path as the kernel resolves it
// ("link/.." is the parent of the link's target), and entries are named
// after that real path. Errors: "目录不在已授权工作区内", registry errors,
// listing errors.
Result<std::vector<FileEntry>> context(const std::filesystem::path& folder);

// The entry of one item inside a workspace, read through descriptors opened
// beneath the workspace root, so a link swapped into the path after the
// caller's containment check cannot make it describe something outside.
// `path` is absolute; the last component is not followed. An item that
// cannot be read is a "file" without size and date, as FileEntry::make gives.
// Errors: "目录不在已授权工作区内" when the path's folder lies outside the
// workspace; the workspace root's own errors.
Result<FileEntry> describe(const std::string& path, const Workspace& workspace);

// Items of a workspace whose name contains the query (case-insensitive),
// in walk order, at most `limit` clamped to 1...200. ".git", ".build" and
// "node_modules" are not entered; hidden items are skipped.
Result<std::vector<FileEntry>> find(std::string_view query, const std::string& rootID, long long limit);

}  // namespace BrindlexCore
}  // namespace brindlex
