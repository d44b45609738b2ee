// SPDX-License-Identifier: GPL-3.0-or-later
// Two small tests the recogniser and the naming share: whether an extracted
// text is too damaged to show a model, and the date that stands for a file
// when its content names none. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fileinfo.h"

namespace brindlex {

// More than 2 % of the user-perceived characters are U+FFFD; an empty text
// is not garbled.
bool looksGarbled(std::string_view utf8);

// The file's birth time, else its modification time, else now (also for a
// path that cannot be read), as yyyy-mm-dd in local time, Gregorian.
std::string fileDateString(const std::filesystem::path& file);
// The same from the file's stat (links followed); none: now.
std::string fileDateString(const std::optional<platform::FileStat>& stat);
// The same for a point in time.
std::string localDateString(std::chrono::system_clock::time_point t);

}  // namespace brindlex
