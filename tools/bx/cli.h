// SPDX-License-Identifier: GPL-3.0-or-later
// bx, the command-line tool through which outside agents (and people in a
// terminal) work on the folders the user authorised in Brindlex. One process
// runs one command: it lists workspaces, reads a folder's children or one
// item's metadata, finds files by name, records a plan, applies or undoes
// one, prints the journal, or asks the application to show an item.
//
// Everything that touches workspaces, plans or the journal goes through the
// shared core; the tool keeps no state and writes no file of its own. The
// commands are plain functions so that the tests can call them in-process;
// main.cpp only hands over argv and writes the outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "brindlex/result.h"

namespace brindlex::bx {

// What one run prints and its exit status.
struct Outcome {
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// The exit status of a usage error: an unknown command or option, an option
// without its value, a value of the wrong form, a missing operand.
constexpr int kUsageStatus = 2;

// The whole command line after the program name: prints the help text or
// the version, or runs the command, and turns a failure into "bx: …" on
// standard error, or into an ErrorResult on standard output when "--json"
// is anywhere in args. Usage errors exit with kUsageStatus, before the
// command does anything; other failures with 1.
Outcome run(const std::vector<std::string>& args);

// What is wrong with a command line's usage (the command, then the
// arguments after it), in the interface language; absent when it is sound.
std::optional<std::string> usageProblem(const std::string& command, const std::vector<std::string>& rest);

// Runs one command with the arguments after it; the text to print or the
// failure.
Result<std::string> dispatch(const std::string& command, const std::vector<std::string>& rest);

// The element right after the first occurrence of option in rest, whatever
// it is; absent when the option is missing or last.
std::optional<std::string> optionValue(std::string_view option, const std::vector<std::string>& rest);

// The arguments of rest that are neither options nor option values; after
// "--" every argument is an operand.
std::vector<std::string> positionals(const std::vector<std::string>& rest);

// A path operand as an absolute, lexically standardized path: "~" and
// "~user" expanded, a relative path taken from the current folder. Symbolic
// links are not resolved. Fails only when the current folder is gone.
Result<std::string> resolvePath(const std::string& operand);

// A "--limit" value: an optional sign and then only decimal digits, within
// the 64-bit range; absent for anything else.
std::optional<long long> parseLimit(std::string_view text);

// The help text, in the interface language.
std::string helpText();

// The tool's JSON writer: pretty-printed, sorted keys, "/" escaped. A value
// that cannot be encoded is a failure (never a bare "{}").
Result<std::string> encodeJSON(const nlohmann::json& record);

}  // namespace brindlex::bx
