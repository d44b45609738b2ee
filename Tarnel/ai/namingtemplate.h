// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the naming template that the window's menus show before the
// naming store exists: where the date stands in a proposed name.
#pragma once

namespace brindlex {

// Stored as "prefix", "suffix" and "none".
enum class DatePosition { prefix, suffix, none };

}  // namespace brindlex
