#pragma once

#include "platform/speech/speech_service.h"
#include "platform/system/event_loop.h"

#include <string>

namespace voxquill {

// The task that hands a result, or an error, to the handler; the task runs
// where its taker runs it.
// Fails: never.
// Owns: copies `handler` and keeps the result or error in the task; the task
// is the caller's.
// Threads: any.
Task resultTask(const ResultHandler& handler, RecognitionResult result);
Task errorTask(const ResultHandler& handler, std::string error);

// Posts that task to `queue`.
// Fails: never.
// Owns: borrows `queue`, which must outlive the task.
// Threads: any.
void deliverResult(EventLoop& queue, const ResultHandler& handler, RecognitionResult result);
void deliverError(EventLoop& queue, const ResultHandler& handler, std::string error);

}  // namespace voxquill
