// SPDX-License-Identifier: GPL-3.0-or-later
// The records that the application, bx and brindlex-mcp share through the
// base folder, and their JSON forms. Plain values; the JSON form is the
// contract between the three programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "brindlex/result.h"

namespace brindlex {

// Whole seconds in UTC; written as 2025-03-01T09:30:00Z.
using Date = std::chrono::sys_seconds;

Date now();
std::string formatDate(Date d);
// Accepts exactly YYYY-MM-DDTHH:MM:SSZ; fractional seconds or offsets fail.
std::optional<Date> parseDate(std::string_view text);

// A new random UUID as 36 upper-case characters with hyphens.
std::string newUUID();
// Whether the text is a UUID in its 36-character form (either case).
bool isUUID(std::string_view text);

// A folder the user authorised for outside agents.
struct Workspace {
    std::string id;
    std::string name;
    std::string path;  // absolute, standardized, symbolic links resolved
    Date createdAt{};

    bool operator==(const Workspace&) const = default;
};

enum class OpKind { move, rename, mkdir };
std::string_view opKindText(OpKind k);
std::optional<OpKind> opKindFromText(std::string_view text);

// One planned operation; paths relative to the workspace root, as bytes. In
// JSON a path that is not UTF-8 also has "fromPath"/"toPath" in the state
// files' lossless path text (platform::losslessPathText), which a reader
// takes over "from"/"to".
struct BrindlexOperation {
    std::string id;  // upper-case UUID text
    OpKind kind = OpKind::move;
    std::optional<std::string> from;
    std::string to;

    bool operator==(const BrindlexOperation&) const = default;
};

// What an agent submits for planning.
struct PlanRequest {
    std::int64_t schemaVersion = 0;
    std::string workspaceID;
    std::vector<BrindlexOperation> operations;

    bool operator==(const PlanRequest&) const = default;
};

// A checked, stored request.
struct Plan {
    std::string id;
    Workspace workspace;
    Date createdAt{};
    std::vector<BrindlexOperation> operations;

    bool operator==(const Plan&) const = default;
};

// One journal record.
struct Transaction {
    std::string id;
    std::string planID;
    std::string workspaceID;
    std::string status;  // "applied", "undone", or "applying" (recorded before the first operation)
    Date createdAt{};
    std::vector<BrindlexOperation> operations;

    bool operator==(const Transaction&) const = default;
};

// A file or folder as outside agents see it.
struct FileEntry {
    std::string path;
    std::string name;
    std::string kind;  // "directory" or "file"
    std::optional<std::int64_t> size;
    std::optional<Date> modifiedAt;

    bool operator==(const FileEntry&) const = default;

    // Never fails: an item whose properties cannot be read is a "file"
    // without size and date.
    static FileEntry make(const std::string& path);
};

// JSON values of the records (nlohmann::json, keys as the records name them;
// absent optionals are left out).
nlohmann::json toJson(const Workspace&);
nlohmann::json toJson(const BrindlexOperation&);
nlohmann::json toJson(const PlanRequest&);
nlohmann::json toJson(const Plan&);
nlohmann::json toJson(const Transaction&);
nlohmann::json toJson(const FileEntry&);

// Strict readers: a missing required key, a wrong type, an unknown kind, a
// malformed UUID or date fail the whole value. Unknown keys are ignored.
Result<Workspace> workspaceFromJson(const nlohmann::json&);
Result<BrindlexOperation> operationFromJson(const nlohmann::json&);
Result<PlanRequest> planRequestFromJson(const nlohmann::json&);
Result<Plan> planFromJson(const nlohmann::json&);
Result<Transaction> transactionFromJson(const nlohmann::json&);
Result<FileEntry> fileEntryFromJson(const nlohmann::json&);
Result<std::vector<Workspace>> workspacesFromJson(const nlohmann::json&);

// Parse text as JSON; a syntax error is a decode Error.
Result<nlohmann::json> parseJson(std::string_view text);

}  // namespace brindlex
