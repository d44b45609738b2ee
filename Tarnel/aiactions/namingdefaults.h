// SPDX-License-Identifier: GPL-3.0-or-later
// What the naming of a selected file runs on unless a test says otherwise:
// the "brindlex.naming" pool, and the model of the "preferredModel"
// setting, else "qwen2.5:7b".
#pragma once

#include <functional>
#include <string>

namespace brindlex {

void runOnNamingPool(std::function<void()> job);
std::string preferredModelName();

}  // namespace brindlex
