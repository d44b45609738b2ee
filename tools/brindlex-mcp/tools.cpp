// SPDX-License-Identifier: GPL-3.0-or-later
// The tools of brindlex-mcp (see tools.h).
//
// Paths: a tool takes the path as the caller wrote it (no "~" expansion, a
// relative path from the server's current folder), then resolves every
// symbolic link and "..", and both checks and uses that one canonical path.
// So "WS/link/.." or a link inside a workspace that points elsewhere is
// judged by where it really leads, and nothing outside a workspace is listed
// or described.
#include "brindlex-mcp/tools.h"

#include <filesystem>

#include "agentjson/agentjson.h"
#include "agentjson/workspacepath.h"
#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/records.h"
#include "brindlex/registry.h"
#include "platform/fileinfo.h"
#include "platform/fs.h"

namespace brindlex::mcp {

namespace {

using nlohmann::json;

constexpr long long kFindLimit = 50;
constexpr const char* kPlanNext = "Plan created only. It did not modify files. Show it to the user before execution.";

json readOnly() { return {{"readOnlyHint", true}}; }

json stringProperty() { return {{"type", "string"}}; }

json descriptor(const char* name, const char* description, json properties, json required, json annotations) {
    json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.is_null()) schema["required"] = std::move(required);
    return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}, {"annotations", std::move(annotations)}};
}

template <class T>
json arrayOf(const std::vector<T>& items) {
    json a = json::array();
    for (const auto& item : items) a.push_back(toJson(item));
    return a;
}

// The caller's path as an absolute path, without standardizing it; trailing
// slashes are dropped as a file URL drops them.
Result<std::string> absoluteAsGiven(const std::string& path) {
    auto absolute = agent::absoluteFromCurrentFolder(path);
    if (!absolute) return absolute.error();
    std::string& p = *absolute;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return std::move(p);
}

Result<json> listWorkspaces() {
    auto list = WorkspaceRegistry::shared().list();
    if (!list) return list.error();
    return textContent({{"workspaces", arrayOf(*list)}});
}

Result<json> directoryContext(const json& arguments) {
    auto path = requireString(arguments, "path");
    if (!path) return path.error();
    auto absolute = absoluteAsGiven(*path);
    if (!absolute) return absolute.error();

    int err = 0;
    auto canonical = platform::realPath(*absolute, &err);
    if (!canonical) {
        // Nothing to list. Say "not authorised" unless a workspace holds the
        // path, so that the answer tells nothing about folders outside.
        auto root = agent::workspaceHolding(*absolute, L("目录不在已授权工作区内"));
        if (!root) return root.error();
        return Error::system(err, *absolute);
    }
    auto entries = BrindlexCore::context(*canonical);
    if (!entries) return entries.error();
    return textContent({{"entries", arrayOf(*entries)}});
}

Result<json> findFiles(const json& arguments) {
    auto query = requireString(arguments, "query");
    if (!query) return query.error();
    auto workspaceID = requireString(arguments, "workspace_id");
    if (!workspaceID) return workspaceID.error();
    auto entries = BrindlexCore::find(*query, *workspaceID, kFindLimit);
    if (!entries) return entries.error();
    return textContent({{"match", "filename"}, {"entries", arrayOf(*entries)}});
}

Result<json> fileInfo(const json& arguments) {
    auto path = requireString(arguments, "path");
    if (!path) return path.error();
    auto absolute = absoluteAsGiven(*path);
    if (!absolute) return absolute.error();

    // Links followed: a dangling link counts as missing. Whether something
    // exists is told only for places inside a workspace; elsewhere the answer
    // is the same refusal whether the path exists or not.
    auto canonical = platform::statPath(*absolute, true) ? platform::realPath(*absolute) : std::nullopt;
    if (!canonical) {
        auto owner = agent::workspaceHolding(*absolute, L("目录不在已授权工作区内"));
        if (!owner) return owner.error();
        return mcpError(McpFailure::pathDoesNotExist, *absolute);
    }

    // Authorised through the real parent folder: a workspace's own root is
    // refused, since its parent lies outside.
    auto parent = canonical->parent_path();
    auto listing = BrindlexCore::context(parent);
    if (!listing) return listing.error();
    auto owner = agent::workspaceHolding(parent, L("目录不在已授权工作区内"));
    if (!owner) return owner.error();
    auto entry = BrindlexCore::describe(canonical->string(), *owner);
    if (!entry) return entry.error();
    return textContent({{"entry", toJson(*entry)}});
}

Result<json> createPlan(const json& arguments) {
    auto workspaceID = requireString(arguments, "workspace_id");
    if (!workspaceID) return workspaceID.error();
    json operations = json::array();
    if (auto it = arguments.find("operations"); it != arguments.end()) operations = *it;
    json document = {{"schemaVersion", 1}, {"workspaceID", *workspaceID}};
    document["operations"] = std::move(operations);
    auto request = planRequestFromJson(document);
    if (!request) return request.error();
    auto plan = BrindlexCore::plan(*request);
    if (!plan) return plan.error();
    return textContent({{"plan", toJson(*plan)}, {"next", kPlanNext}});
}

Result<json> transactionHistory() {
    auto transactions = BrindlexCore::history();
    if (!transactions) return transactions.error();
    return textContent({{"transactions", arrayOf(*transactions)}});
}

}  // namespace

Error mcpError(McpFailure which, std::string_view detail) {
    switch (which) {
        case McpFailure::missingParameter: return Error::core("Missing parameter: " + std::string(detail));
        case McpFailure::pathDoesNotExist: return Error::core("Path does not exist: " + std::string(detail));
        case McpFailure::unknownTool: return Error::core("Unknown tool: " + std::string(detail));
    }
    return Error::core(std::string(detail));
}

json makeToolList() {
    json none = json();
    json tools = json::array();
    tools.push_back(descriptor("brindlex_list_workspaces",
                               "List Brindlex workspaces explicitly authorized by the user. All later calls must stay inside these roots.",
                               json::object(), none, readOnly()));
    tools.push_back(descriptor("brindlex_directory_context",
                               "Read direct children and metadata of an authorized directory. Does not read file contents.",
                               {{"path", stringProperty()}}, json::array({"path"}), readOnly()));
    tools.push_back(descriptor("brindlex_find_files", "Find files by name inside one authorized workspace. Does not search content.",
                               {{"query", stringProperty()}, {"workspace_id", stringProperty()}},
                               json::array({"query", "workspace_id"}), readOnly()));
    tools.push_back(descriptor("brindlex_file_info", "Read metadata for one authorized path. Does not read file content.",
                               {{"path", stringProperty()}}, json::array({"path"}), readOnly()));
    // Strict clients refuse an array schema without "items".
    json operationsSchema = {{"type", "array"}, {"items", {{"type", "object"}}}};
    tools.push_back(descriptor("brindlex_create_plan",
                               "Create a move, rename, or mkdir plan. It does not modify files; show the plan to the user before execution.",
                               {{"workspace_id", stringProperty()}, {"operations", operationsSchema}},
                               json::array({"workspace_id", "operations"}), {{"readOnlyHint", false}, {"destructiveHint", false}}));
    tools.push_back(descriptor("brindlex_transaction_history",
                               "Read Brindlex transaction history to explain prior file changes and reversals.", json::object(), none,
                               readOnly()));
    return tools;
}

Result<std::string> requireString(const json& arguments, std::string_view name) {
    if (arguments.is_object()) {
        auto it = arguments.find(name);
        if (it != arguments.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            return it->get<std::string>();
        }
    }
    return mcpError(McpFailure::missingParameter, name);
}

Result<std::string> jsonText(const json& value) {
    if (auto text = agent::encodeCompact(value)) return std::move(*text);
    return Error::core("Could not encode the result as JSON");
}

Result<json> textContent(const json& result) {
    auto text = jsonText(result);
    if (!text) return text.error();
    json item = {{"type", "text"}};
    item["text"] = std::move(*text);
    json content = json::array();
    content.push_back(std::move(item));
    json wrapped = json::object();
    wrapped["content"] = std::move(content);
    return wrapped;
}

Result<json> callTool(std::string_view name, const json& arguments) {
    static const json empty = json::object();
    const json& args = arguments.is_object() ? arguments : empty;
    if (name == "brindlex_list_workspaces") return listWorkspaces();
    if (name == "brindlex_directory_context") return directoryContext(args);
    if (name == "brindlex_find_files") return findFiles(args);
    if (name == "brindlex_file_info") return fileInfo(args);
    if (name == "brindlex_create_plan") return createPlan(args);
    if (name == "brindlex_transaction_history") return transactionHistory();
    return mcpError(McpFailure::unknownTool, name);
}

}  // namespace brindlex::mcp
