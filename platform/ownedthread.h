// SPDX-License-Identifier: GPL-3.0-or-later
// A background thread that its owner ends, for the layers that keep a thread
// of their own (the reaper of spawnDetached, GIO's volume-monitor thread).
//
//  - The body gets a std::stop_token. stop() and the destructor ask it to
//    stop (a body asleep in a call of its own wakes itself with a
//    std::stop_callback) and join it, waiting at most the grace given at the
//    start: a body still inside a call that does not return by then (a
//    D-Bus helper that does not answer, a dead mount) is left to run out on
//    its own, so an exit is never held up for long. Such a body must hold
//    what it uses itself (its captures, shared pointers), never its owner's
//    members.
//  - An owner that is a function-local static ends its thread when main
//    returns, before the statics constructed ahead of it (the ones its body
//    may use) are destroyed.
//  - A child process made by fork() has no copy of the thread: the owner's
//    end there only lets it go.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include <sys/types.h>

namespace platform {

class OwnedThread {
public:
    using Body = std::function<void(std::stop_token)>;

    // Starts the body at once; throws std::system_error when no thread can
    // be made.
    OwnedThread(Body body, std::chrono::milliseconds grace);
    ~OwnedThread();
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // Asks the body to stop and joins it (see above); true when it ended in
    // time. Later calls do nothing and answer the same.
    bool stop();

private:
    struct Ended;
    std::shared_ptr<Ended> ended_;
    std::chrono::milliseconds grace_;
    pid_t process_;
    bool stopped_ = false;
    bool endedInTime_ = false;
    std::jthread thread_;  // last: starts once the fields above exist
};

}  // namespace platform
