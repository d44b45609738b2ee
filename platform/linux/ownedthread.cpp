// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ownedthread.h"

#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace platform {

// Set by the thread when its body has returned; shared with the thread, so a
// thread left behind never touches its owner.
struct OwnedThread::Ended {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

OwnedThread::OwnedThread(Body body, std::chrono::milliseconds grace)
    : ended_(std::make_shared<Ended>()),
      grace_(grace),
      process_(::getpid()),
      thread_([ended = ended_, body = std::move(body)](std::stop_token stop) {
          body(stop);
          std::lock_guard<std::mutex> g(ended->m);
          ended->done = true;
          ended->cv.notify_all();
      }) {}

OwnedThread::~OwnedThread() { stop(); }

bool OwnedThread::stop() {
    if (stopped_) return endedInTime_;
    stopped_ = true;
    if (::getpid() != process_) {
        // A forked child: the thread runs in the parent only.
        thread_.detach();
        return endedInTime_ = false;
    }
    thread_.request_stop();
    {
        std::unique_lock<std::mutex> g(ended_->m);
        endedInTime_ = ended_->cv.wait_for(g, grace_, [this] { return ended_->done; });
    }
    if (endedInTime_) thread_.join();
    else thread_.detach();
    return endedInTime_;
}

}  // namespace platform
