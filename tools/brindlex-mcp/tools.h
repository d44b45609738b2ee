// SPDX-License-Identifier: GPL-3.0-or-later
// The six tools that brindlex-mcp offers to an outside AI application: their
// descriptors for "tools/list" and what each call does on the shared core.
// Five only read metadata; brindlex_create_plan records a plan and changes
// no file. No tool reads file contents, applies a plan or undoes one.
//
// A tool's result is always a text content object whose text is the compact
// JSON of the tool's own result object; every failure comes back as an
// Error, which the request loop answers as a JSON-RPC error.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brindlex/result.h"

namespace brindlex::mcp {

// The server's own failures. Only the message reaches the client; the codes
// name the cases.
enum class McpFailure {
    missingParameter = 1,  // "Missing parameter: <name>"
    pathDoesNotExist = 2,  // "Path does not exist: <path>"
    unknownTool = 3,       // "Unknown tool: <name>"
};
Error mcpError(McpFailure which, std::string_view detail);

// The six descriptors in their fixed order.
nlohmann::json makeToolList();

// Runs one tool with its arguments object (an empty object when the call had
// none); the text content object or the failure.
Result<nlohmann::json> callTool(std::string_view name, const nlohmann::json& arguments);

// The member `name` when it is a string of at least one character; otherwise
// "Missing parameter: <name>".
Result<std::string> requireString(const nlohmann::json& arguments, std::string_view name);

// {"content": [{"type": "text", "text": <compact JSON of result>}]}; fails
// when the result cannot be encoded.
Result<nlohmann::json> textContent(const nlohmann::json& result);

// The compact, key-sorted JSON text of a value (invalid UTF-8 replaced); a
// value that cannot be encoded is a failure, never "{}".
Result<std::string> jsonText(const nlohmann::json& value);

}  // namespace brindlex::mcp
