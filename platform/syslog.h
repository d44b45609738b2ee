// SPDX-License-Identifier: GPL-3.0-or-later
// Lines to the system log (the journal, through syslog(3)).
//
// The program keeps no log of its own; the few lines it writes go here with
// the identity "brindlex", the process id and facility LOG_USER. A line is
// always passed as an argument of "%s", so its text is never read as a
// format. Safe from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Writes one line at priority LOG_NOTICE.
void logNotice(std::string_view line);

// Routes every following line to `sink` instead of the journal (tests);
// an empty function restores the journal.
void setLogSinkForTesting(std::function<void(std::string_view)> sink);

}  // namespace platform
