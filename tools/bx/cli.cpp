// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of bx (see cli.h). Order of work in every command: usage
// checks first (so a usage failure changes nothing), then the containment or
// identifier checks, then the one core operation, then the record.
#include "bx/cli.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

#include "agentjson/agentjson.h"
#include "agentjson/workspacepath.h"
#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/records.h"
#include "brindlex/registry.h"
#include "platform/fs.h"
#include "platform/spawn.h"
#include "platform/xdgpaths.h"
#include "bx/results.h"

namespace brindlex::bx {

namespace {

// Takes a bx command line from its arguments to the text and status it ends with. run answers help
// and version itself, lets usageProblem check the rest against the table of command forms, and
// calls dispatch only when nothing is wrong. The command functions turn operands into paths or
// identifiers, call the registry or the core, and return text or an error. Errors travel back
// unchanged to run, which alone chooses between a JSON record and a plain message.
constexpr long long kDefaultFindLimit = 50;
// An operations file larger than this is refused rather than read whole.
constexpr std::uint64_t kMaxOperationsFileBytes = 64ull << 20;
// The program that shows an item in the application.
constexpr const char* kAppProgram = "brindlex";

Error cliError(std::string message) { return Error::core(std::move(message)); }

// What a command accepts besides "--json": the options that take a value,
// whether it needs an operand, and its usage line (empty for none).
struct CommandForm {
    std::string_view name;
    std::vector<std::string_view> valueOptions;
    // Each name here must also be in valueOptions, because usageProblem records only those as
    // given.
    std::vector<std::string_view> requiredOptions;
    bool operand = false;
    // A function rather than a string, so that L runs when the usage is asked for and not when the
    // static table is built.
    std::string (*usage)() = nullptr;
};

const std::vector<CommandForm>& commandForms() {
    // Built once on first use and never changed, so the pointers that commandForm returns stay
    // valid for the whole run.
    static const std::vector<CommandForm> forms = {
        {"roots", {}, {}, false, nullptr},
        {"history", {}, {}, false, nullptr},
        {"context", {}, {}, true, [] { return L("用法：bx context <目录> --json"); }},
        {"find", {"--root", "--limit"}, {"--root"}, true, [] { return L("用法：bx find <关键词> --root <工作区ID> [--limit N] --json"); }},
        {"stat", {}, {}, true, [] { return L("用法：bx stat <路径> --json"); }},
        {"reveal", {}, {}, true, [] { return L("用法：bx reveal <路径>"); }},
        {"plan", {}, {}, true, [] { return L("用法：bx plan <operations.json> --json"); }},
        {"apply", {}, {}, true, [] { return L("用法：bx apply <plan-id> --json"); }},
        {"undo", {}, {}, true, [] { return L("用法：bx undo <transaction-id> --json"); }},
    };
    return forms;
}

const CommandForm* commandForm(std::string_view name) {
    for (const CommandForm& form : commandForms())
        if (form.name == name) return &form;
    return nullptr;
}

std::string usageOf(std::string_view command) {
    const CommandForm* form = commandForm(command);
    return form && form->usage ? form->usage() : std::string();
}

// A lone "-" and an empty string are operands, while "-5" counts as an option unless a value
// option before it has consumed it.
bool isOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// The home folder of a named user, from the user database.
std::optional<std::string> homeOfUser(const std::string& user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit; 16384 bytes is then the starting size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (true) {
        int rc = ::getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles up to 1 MiB, which takes six
        // steps from 16384; if that is still too small, the lookup gives up.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // getpwnam_r reports an unknown user as rc 0 with found left null, so both are tested.
        // pw_dir points into buffer and must be copied before this function returns.
        if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
        return std::string(found->pw_dir);
    }
}

Result<std::string> roots(bool jsonMode) {
    auto list = WorkspaceRegistry::shared().list();
    if (!list) return list.error();
    // Decided before the empty check, so that a JSON caller gets a record even without workspaces,
    // not the sentence meant for people.
    if (jsonMode) return encodeJSON(rootsResult(*list));
    if (list->empty()) return L("尚未授权任何协作工作区。请在 Brindlex 设置中添加。");
    std::string text;
    for (size_t i = 0; i < list->size(); ++i) {
        const Workspace& w = (*list)[i];
        if (i) text += '\n';
        text += w.id + '\t' + w.name + '\t' + w.path;
    }
    return text;
}

Result<std::string> context(const std::vector<std::string>& rest) {
    auto args = positionals(rest);
    if (args.empty()) return cliError(usageOf("context"));
    auto path = resolvePath(args.front());
    if (!path) return path.error();
    // The workspace is found before the folder is read, so a path outside all of them fails
    // without its children being listed.
    auto root = agent::workspaceHolding(*path, L("目录不在已授权工作区内"));
    if (!root) return root.error();
    auto entries = BrindlexCore::context(*path);
    if (!entries) return entries.error();
    return encodeJSON(contextResult(*root, *path, *entries));
}

Result<std::string> find(const std::vector<std::string>& rest) {
    auto args = positionals(rest);
    auto rootID = optionValue("--root", rest);
    if (args.empty() || !rootID) return cliError(usageOf("find"));
    const std::string& query = args.front();
    auto workspace = WorkspaceRegistry::shared().root(*rootID);
    if (!workspace) return workspace.error();
    long long limit = kDefaultFindLimit;
    if (auto value = optionValue("--limit", rest)) {
        auto n = parseLimit(*value);
        // usageProblem has already refused such a value when the call comes through run; this
        // covers callers that use dispatch directly.
        if (!n) return cliError(L("--limit 的值必须是整数：%@", *value));
        limit = *n;
    }
    auto results = BrindlexCore::find(query, *rootID, limit);
    if (!results) return results.error();
    return encodeJSON(findResult(*workspace, query, *results));
}

// The operand of stat and reveal, resolved, with the workspace that holds it.
struct Contained {
    std::string path;
    Workspace workspace;
};

// Shared by stat and reveal so that both apply the same containment check before doing anything
// with the path. The caller passes its own usage line for a missing operand.
Result<Contained> containedPath(const std::vector<std::string>& rest, const std::string& usage) {
    auto args = positionals(rest);
    if (args.empty()) return cliError(usage);
    auto path = resolvePath(args.front());
    if (!path) return path.error();
    auto root = agent::workspaceHolding(*path, L("目标不在已授权工作区内"));
    if (!root) return root.error();
    return Contained{*path, std::move(*root)};
}

Result<std::string> stat(const std::vector<std::string>& rest) {
    auto target = containedPath(rest, usageOf("stat"));
    if (!target) return target.error();
    auto entry = BrindlexCore::describe(target->path, target->workspace);
    if (!entry) return entry.error();
    return encodeJSON(toJson(*entry));
}

Result<std::string> reveal(const std::vector<std::string>& rest) {
    auto target = containedPath(rest, usageOf("reveal"));
    if (!target) return target.error();
    const std::string& path = target->path;
    // The application beside this program comes first (a build tree or an
    // installed prefix), then whatever PATH offers.
    std::vector<std::filesystem::path> beside;
    // An empty folder name is left out of the search list, leaving only the PATH lookup.
    if (auto folder = platform::executableFolder(); !folder.empty()) beside.push_back(folder);
    auto program = platform::findExecutable(kAppProgram, beside);
    if (!program) return cliError(L("找不到 Brindlex 程序（%@），无法定位", kAppProgram));
    auto started = platform::spawnDetached(*program, {"--reveal", path});
    if (!started) return Error::system(started.err, program->string());
    // Returned once the program has been started; nothing here waits for the application or learns
    // whether it found the item.
    return L("已在 Brindlex 中定位：%@", path);
}

Result<std::string> plan(const std::vector<std::string>& rest) {
    auto args = positionals(rest);
    if (args.empty()) return cliError(usageOf("plan"));
    auto path = resolvePath(args.front());
    if (!path) return path.error();
    std::string text;
    // The size cap applies to the read itself. Parsing and conversion follow, and the core records
    // a plan only after the whole document has become a request.
    if (auto read = platform::readFile(*path, text, kMaxOperationsFileBytes); !read) return Error::system(read.err, *path);
    auto document = parseJson(text);
    if (!document) return document.error();
    auto request = planRequestFromJson(*document);
    if (!request) return request.error();
    auto stored = BrindlexCore::plan(*request);
    if (!stored) return stored.error();
    return encodeJSON(planResult(*stored));
}

Result<std::string> apply(const std::vector<std::string>& rest) {
    auto args = positionals(rest);
    if (args.empty()) return cliError(usageOf("apply"));
    const std::string& planID = args.front();
    // Plan identifiers are UUIDs; anything else (a path, "..") never reaches
    // the plans folder.
    if (!isUUID(planID)) return cliError(L("计划标识必须是 UUID：%@", planID));
    auto transaction = BrindlexCore::apply(planID);
    if (!transaction) return transaction.error();
    // The result carries the command that reverses this transaction, built from the transaction's
    // own identifier and not the plan's. undo passes no such command.
    return encodeJSON(transactionResult(*transaction, "bx undo " + transaction->id + " --json"));
}

Result<std::string> undo(const std::vector<std::string>& rest) {
    auto args = positionals(rest);
    if (args.empty()) return cliError(usageOf("undo"));
    auto transaction = BrindlexCore::undo(args.front());
    if (!transaction) return transaction.error();
    return encodeJSON(transactionResult(*transaction, std::nullopt));
}

Result<std::string> history() {
    auto transactions = BrindlexCore::history();
    if (!transactions) return transactions.error();
    return encodeJSON(historyResult(*transactions));
}

// The flag changes only the output of roots and the form of failures; the other commands return
// the same text with or without it.
bool hasJsonFlag(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

}  // namespace

std::string helpText() {
    return L("Brindlex 本地协作工具（bx）\n\n只读：bx roots --json | bx context <目录> --json | bx find <关键词> --root <ID> --json | bx stat <路径> --json | bx reveal <路径>\n写入：bx plan <operations.json> --json | bx apply <plan-id> --json | bx undo <transaction-id> --json\n\n所有调用都限制在用户在 Brindlex 中授权的工作区；写入必须先计划、后执行、可回退。");
}

// Turns an empty encoding into an error, so that run reports a failure with status 1 instead of
// printing a success with no record.
Result<std::string> encodeJSON(const nlohmann::json& record) {
    if (auto text = agent::encodePretty(record)) return std::move(*text);
    return cliError(L("无法把结果写成 JSON，未输出任何内容"));
}

// With "--root a --root b" the result is "a". It does not judge the value; refusing a following
// "--" word is left to usageProblem.
std::optional<std::string> optionValue(std::string_view option, const std::vector<std::string>& rest) {
    auto it = std::find(rest.begin(), rest.end(), option);
    if (it == rest.end() || it + 1 == rest.end()) return std::nullopt;
    return *(it + 1);
}

// For "report --root w1 --limit 5 --json" this keeps only "report": the two value options drop
// their next argument and "--json" is dropped alone. Unknown options vanish silently, so
// usageProblem must run first to report them.
std::vector<std::string> positionals(const std::vector<std::string>& rest) {
    std::vector<std::string> kept;
    bool skip = false, operandsOnly = false;
    for (const auto& a : rest) {
        if (skip) {
            skip = false;
            continue;
        }
        if (operandsOnly || !isOption(a)) {
            kept.push_back(a);
        } else if (a == "--") {
            // Only the first "--" is dropped; a later one is kept as an operand, because
            // operandsOnly is tested first.
            operandsOnly = true;
        } else if (a == "--root" || a == "--limit") {
            // These names repeat the valueOptions of the command table. A new value option must be
            // added here too, or its value would be taken for an operand.
            skip = true;
        }
    }
    return kept;
}

Result<std::string> resolvePath(const std::string& operand) {
    std::string path = operand;
    if (!path.empty() && path[0] == '~') {
        size_t slash = path.find('/');
        // For "~ann/docs" the slash is at 4, so the user is the three characters "ann" and "/docs"
        // is appended to the home folder. For "~" alone there is no slash and the user is empty,
        // which means the current user's home.
        std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::optional<std::string> home;
        if (user.empty()) {
            home = platform::homeFolder().string();
        } else {
            home = homeOfUser(user);
        }
        // An unknown user leaves the operand as it is, as the shell would.
        if (home) path = *home + (slash == std::string::npos ? std::string() : path.substr(slash));
    }
    // Comes after the "~" expansion, since an operand such as "~/docs" would otherwise be taken as
    // relative to the current folder.
    auto absolute = agent::absoluteFromCurrentFolder(std::move(path));
    if (!absolute) return absolute.error();
    return standardizePath(*absolute);
}

std::optional<long long> parseLimit(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        // The sign is removed by hand because from_chars accepts "-" but not "+". A second sign is
        // then refused by the digit loop, and a lone sign by the empty check.
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign so that the most negative 64-bit value fits.
    std::string signedText = (negative ? "-" : "") + std::string(text);
    long long value = 0;
    auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Digits alone can still overflow: 9223372036854775808 is out of range and gives no value,
    // while the same digits with "-" fit.
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// The names must match those in commandForms: run refuses a command missing from that table before
// it gets here, and one missing here ends as unknown.
Result<std::string> dispatch(const std::string& command, const std::vector<std::string>& rest) {
    if (command == "roots") return roots(hasJsonFlag(rest));
    if (command == "context") return context(rest);
    if (command == "find") return find(rest);
    if (command == "stat") return stat(rest);
    if (command == "reveal") return reveal(rest);
    if (command == "plan") return plan(rest);
    if (command == "apply") return apply(rest);
    if (command == "undo") return undo(rest);
    if (command == "history") return history();
    return cliError(L("未知命令：%@", command));
}

std::optional<std::string> usageProblem(const std::string& command, const std::vector<std::string>& rest) {
    const CommandForm* form = commandForm(command);
    if (!form) return L("未知命令：%@", command);
    const std::string usage = usageOf(command);
    // roots and history have no usage line, so their problems are reported without a trailing
    // newline and empty text.
    auto withUsage = [&](std::string problem) { return usage.empty() ? problem : problem + "\n" + usage; };
    bool operandsOnly = false, operand = false;
    std::vector<std::string_view> given;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        if (operandsOnly || !isOption(a)) {
            operand = true;
        } else if (a == "--") {
            operandsOnly = true;
        } else if (a == "--json") {
            continue;
        } else if (std::find(form->valueOptions.begin(), form->valueOptions.end(), a) != form->valueOptions.end()) {
            // A next word starting with "--" counts as a missing value, so "--limit --json" is
            // refused instead of consuming the flag. A single dash passes, which lets "--limit -5"
            // through as a number.
            if (i + 1 == rest.size() || rest[i + 1].rfind("--", 0) == 0) return withUsage(L("选项 %@ 缺少值", a));
            // Advancing i consumes the value, so that it is not counted as the operand on the next
            // round.
            const std::string& value = rest[++i];
            if (a == "--limit" && !parseLimit(value)) return withUsage(L("--limit 的值必须是整数：%@", value));
            // The view refers to the string inside rest, which outlives given.
            given.push_back(a);
        } else {
            return withUsage(L("未知选项：%@", a));
        }
    }
    if (form->operand && !operand) return usage;
    for (std::string_view required : form->requiredOptions)
        if (std::find(given.begin(), given.end(), required) == given.end()) return usage;
    return std::nullopt;
}

Outcome run(const std::vector<std::string>& args) {
    // Looks at all arguments, so that even an unknown command is reported as JSON when the flag is
    // present.
    const bool jsonMode = hasJsonFlag(args);
    // Help and version are recognised only as the first argument; an empty command line counts as
    // a request for help and succeeds.
    if (args.empty() || args.front() == "help" || args.front() == "--help") return {0, helpText() + "\n", {}};
    if (args.front() == "--version") return {0, std::string("bx ") + BRINDLEX_APP_VERSION + "\n", {}};

    auto failure = [jsonMode](int status, const std::string& message) -> Outcome {
        if (jsonMode) {
            // If the error record itself cannot be encoded, control falls through to the plain
            // message on standard error, so the failure is still reported.
            if (auto text = agent::encodePretty(errorResult(message))) return {status, *text + "\n", {}};
        }
        return {status, {}, "bx: " + message + "\n"};
    };
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Must come before dispatch: the commands do not look for unknown options themselves, and a
    // usage error has to end the run before anything is changed.
    if (auto problem = usageProblem(args.front(), rest)) return failure(kUsageStatus, *problem);
    auto result = dispatch(args.front(), rest);
    if (result) return {0, *result + "\n", {}};
    return failure(1, result.error().description());
}

}  // namespace brindlex::bx
