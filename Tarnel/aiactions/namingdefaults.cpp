// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/namingdefaults.h"

#include <QThreadPool>

#include "common/mainthread.h"
#include "platform/defaults.h"

namespace brindlex {

// The pool is made at the first call and shared by all later ones, so jobs from different windows
// queue together.
void runOnNamingPool(std::function<void()> job) {
    static QThreadPool* pool = makeLifetimePool("brindlex.naming", 2);
    pool->start(std::move(job));
}

// Reads the setting anew at each call.
std::string preferredModelName() {
    return platform::Defaults::standard().text("preferredModel").value_or("qwen2.5:7b");
}

}  // namespace brindlex
