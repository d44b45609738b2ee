// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/metasearch.h"

#include <unistd.h>

#include "platform/spawn.h"

namespace platform::metasearch {

namespace {
// Finds files by name by running plocate and splitting its output into paths. locate drives the
// rest: locateProgram checks that the search can run, locateArguments builds the command line with
// locatePattern escaping the words, and hasHiddenComponent filters the paths that come back. The
// answered flag is set only after a successful run, so a search that found nothing differs from
// one that never ran.
const std::filesystem::path kSystemDatabase = "/var/lib/plocate/plocate.db";
}

std::optional<std::filesystem::path> locateProgram(const std::filesystem::path& database) {
    const std::filesystem::path db = database.empty() ? kSystemDatabase : database;
    if (::access(db.c_str(), R_OK) != 0) return std::nullopt;
    return findExecutable("plocate");
}

// "report" stays as it is, while "a*b" becomes "*a\*b*".
std::string locatePattern(std::string_view word) {
    bool special = false;
    std::string escaped;
    escaped.reserve(word.size() + 4);
    for (char c : word) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') {
            special = true;
            escaped += '\\';
        }
        escaped += c;
    }
    // A plain word is a substring; a glob must match the whole name, so an
    // escaped one is wrapped in stars to stay a substring.
    return special ? "*" + escaped + "*" : escaped;
}

// Matches base names without regard to case and separates results with NUL, since a file name may
// hold a newline. With no database given, plocate uses its own default. The "--" keeps a word that
// starts with a dash from being read as an option.
std::vector<std::string> locateArguments(const LocateQuery& query) {
    std::vector<std::string> args{"-i", "-b", "-0", "-l", std::to_string(query.limit)};
    if (!query.database.empty()) {
        args.push_back("-d");
        args.push_back(query.database.string());
    }
    args.push_back("--");
    for (const std::string& w : query.words) args.push_back(locatePattern(w));
    return args;
}

// A hidden folder anywhere hides what lies below it: /home/u/.cache/x counts as hidden.
bool hasHiddenComponent(std::string_view path) {
    if (!path.empty() && path.front() == '.') return true;
    return path.find("/.") != std::string_view::npos;
}

LocateOutcome locate(const LocateQuery& query, std::stop_token stop) {
    LocateOutcome out;
    if (query.words.empty()) return out;
    const auto program = locateProgram(query.database);
    if (!program) return out;
    RunOptions options;
    options.deadline = std::chrono::seconds(20);
    options.stop = stop;
    const RunResult r = runProcess(*program, locateArguments(query), options);
    // 1 is "nothing found".
    if (r.err != 0 || !r.exited || (r.exitStatus != 0 && r.exitStatus != 1) || r.cancelled) {
        out.error = r.lastErrorLine;
        return out;
    }
    out.answered = true;
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\0', start);
        // Output without a final NUL still yields its last path; start then passes the end and the
        // loop stops.
        if (end == std::string::npos) end = r.output.size();
        std::string_view path(r.output.data() + start, end - start);
        if (!path.empty() && (query.includeHidden || !hasHiddenComponent(path))) out.paths.emplace_back(path);
        start = end + 1;
    }
    return out;
}

}  // namespace platform::metasearch
