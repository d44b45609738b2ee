// SPDX-License-Identifier: GPL-3.0-or-later
// The real views the application registers in WindowParts before its first
// window: one line per part whose subsystem has landed.
#pragma once

namespace brindlex {

class WindowParts;

void registerStandardParts(WindowParts& parts);

}  // namespace brindlex
