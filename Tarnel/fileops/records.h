// SPDX-License-Identifier: GPL-3.0-or-later
// The plain value records that the file-operation engine, the task centre,
// the conflict sheet, the failure report and the undo journal exchange, and
// the two helpers every caller uses on them: errorMessage() and
// compactActions(). Paths are the file system's bytes (QByteArray), never a
// decoded QString. All records are values, copied freely between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "platform/fs.h"

namespace brindlex {

// Identity of a file system object, independent of its path (64-bit device).
using FileIdentity = platform::FileIdentity;
// lstat of the path (a link is identified itself); absent when it fails.
std::optional<FileIdentity> fileIdentityOf(const QByteArray& path);

enum class UndoKind { move, rename, trash, copy, create, tags };
QString undoKindName(UndoKind kind);  // the stored form: the case name

// One undoable change that an operation made.
struct FileAction {
    UndoKind kind = UndoKind::move;
    QByteArray from;  // trash: the former place
    QByteArray to;    // trash: the place inside the Trash; copy: the new copy
    std::optional<FileIdentity> identity;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> mtime;  // ns since 1970
    std::optional<QStringList> tagsBefore;
    std::optional<QStringList> tagsAfter;
    bool operator==(const FileAction&) const = default;

    // The engine's actions: kind, from, to and, for copies, the identity.
    static FileAction make(UndoKind kind, QByteArray from, QByteArray to,
                           std::optional<FileIdentity> identity = std::nullopt) {
        FileAction a;
        a.kind = kind;
        a.from = std::move(from);
        a.to = std::move(to);
        a.identity = identity;
        return a;
    }
};

// One item that an operation failed to handle.
struct FileFailure {
    QByteArray url;        // for transfers: the source
    QString reason;        // already localised
    std::optional<QByteArray> retryInto;
    bool retryable = false;
    bool operator==(const FileFailure&) const = default;
};

// What an engine operation returns to its completion.
struct FileTaskOutcome {
    std::vector<FileAction> actions;
    std::vector<QByteArray> completed;
    std::vector<QByteArray> completedSources;
    std::vector<FileFailure> failures;
    std::vector<QByteArray> skipped;
    bool cancelled = false;
};

// The engine's own error.
struct FileOpError {
    enum class Kind { posix, failed, cancelled };
    Kind kind = Kind::failed;
    int code = 0;     // posix: the errno value
    QString message;  // failed: the localised text

    static FileOpError posix(int errnoValue) { return {Kind::posix, errnoValue, {}}; }
    static FileOpError failed(QString text) { return {Kind::failed, 0, std::move(text)}; }
    static FileOpError cancelled() { return {Kind::cancelled, 0, {}}; }
    bool isPosix(int e) const { return kind == Kind::posix && code == e; }
    bool operator==(const FileOpError&) const = default;
};

// Success or one FileOpError. True when it worked, as platform::FsResult
// and the core's Result are: `if (OpStatus s = f(); !s) use(*s.error);`.
struct [[nodiscard]] OpStatus {
    std::optional<FileOpError> error;  // absent: it worked
    bool ok() const { return !error.has_value(); }
    explicit operator bool() const { return ok(); }
    static OpStatus success() { return {}; }
    static OpStatus failure(FileOpError e) { return {std::move(e)}; }
};

// A value or one FileOpError; `error` reads as OpStatus's does.
template <class T>
struct [[nodiscard]] OpResult {
    T value{};
    std::optional<FileOpError> error;  // absent: `value` is the result
    bool ok() const { return !error.has_value(); }
    explicit operator bool() const { return ok(); }
    static OpResult success(T v) { return OpResult{std::move(v), std::nullopt}; }
    static OpResult failure(FileOpError e) { return OpResult{T{}, std::move(e)}; }
};

// The error of renaming one item. Callers phrase missing and exists.
struct RenameFailure {
    enum class Kind { failed, missing, exists };
    Kind kind = Kind::failed;
    QString message;  // failed: the localised message
    bool operator==(const RenameFailure&) const = default;
};

enum class TransferMode { copy, move };

// One planned item of a copy or move.
struct TransferEntry {
    QByteArray source;       // standardised
    QByteArray destination;  // the planned full destination path
    bool isDuplicate = false;
    bool operator==(const TransferEntry&) const = default;
};

enum class ConflictChoice { replace, skip, keepBoth, merge };

// One destination that already exists, as shown to the user.
struct FileConflict {
    QUuid id;
    QByteArray source;
    QByteArray destination;
    bool sourceIsDir = false;
    bool destinationIsDir = false;
    std::int64_t sourceSize = 0;
    std::int64_t destinationSize = 0;
    std::optional<QDateTime> sourceDate;
    std::optional<QDateTime> destinationDate;
    bool sourceIsPackage = false;
    bool destinationIsPackage = false;
};

// The user's answers for one transfer.
struct ConflictResolution {
    std::map<QByteArray, ConflictChoice> decisions;
    std::optional<ConflictChoice> applyAll;
};

// The text shown for an error. posix texts are our own, by errno symbol.
QString errorMessage(const FileOpError& error);
QString errorMessage(const RenameFailure& failure);
QString posixMessage(int errnoValue);

// The journal's shape of a list of actions.
struct UndoPair {
    QByteArray from;
    QByteArray to;
    std::optional<FileIdentity> identity;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> mtime;
    std::optional<QStringList> tagsBefore;
    std::optional<QStringList> tagsAfter;
    bool operator==(const UndoPair&) const = default;
};
struct UndoStep {
    UndoKind kind = UndoKind::move;
    std::vector<UndoPair> pairs;
    bool operator==(const UndoStep&) const = default;
};
struct CompactedActions {
    UndoKind kind = UndoKind::move;
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    std::vector<UndoStep> steps;  // empty when the pairs say everything
};
// Nothing for an empty list; see the file operations' undo recording.
std::optional<CompactedActions> compactActions(const std::vector<FileAction>& actions, UndoKind preferred);

}  // namespace brindlex
