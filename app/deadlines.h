#pragma once

#include "platform/system/event_loop.h"

#include <memory>
#include <string>

namespace voxquill {

constexpr double fileDeadlineSeconds = 45.0;
constexpr double liveDeadlineSeconds = 600.0;

// What each deadline does when it passes: ends the run with the timeout
// (live mode's with `lastText` as its transcript, when there is one).
// Fails: never.
// Owns: takes `lastText` borrowed for the call.
// Threads: the main queue only.
void fileTimeout();
void liveTimeout(const std::string& lastText);

// Posts the mode's deadline; nothing cancels it. The seconds are the mode's
// own but in a test build of the program, whose deadlines come sooner. The
// live deadline holds its share of `lastText` until it runs.
// Fails: never.
// Owns: keeps a share of `lastText`; borrows `queue`, which must outlive the
// deadline.
// Threads: start-up only, on the main thread.
void armFileDeadline(EventLoop& queue, double seconds);
void armLiveDeadline(EventLoop& queue, double seconds, std::shared_ptr<const std::string> lastText);

}  // namespace voxquill
