// SPDX-License-Identifier: GPL-3.0-or-later
// logNotice over syslog(3): openlog once, then syslog(LOG_NOTICE, "%s", line).
// A test sink, when installed, receives the lines instead (under a lock, so
// lines from several threads arrive whole).
#include "platform/syslog.h"

#include <mutex>
#include <string>

#include <syslog.h>

namespace platform {

namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> s;
    return s;
}

}  // namespace

void logNotice(std::string_view line) {
    {
        std::lock_guard lock(sinkMutex());
        if (sink()) {
            sink()(line);
            return;
        }
    }
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("brindlex", LOG_PID, LOG_USER); });
    const std::string copy(line);
    ::syslog(LOG_NOTICE, "%s", copy.c_str());
}

void setLogSinkForTesting(std::function<void(std::string_view)> s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace platform
