// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers of the shell's tests: files, programs and waiting.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace shelltest {

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& text);
// Runs a program with the environment changes (NAME=VALUE) and waits; its
// wait status.
int runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});
// Processes events until the predicate holds or the time is up.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// A fresh empty folder below the test program's temporary root.
std::filesystem::path freshFolder(const std::string& name);

}  // namespace shelltest
