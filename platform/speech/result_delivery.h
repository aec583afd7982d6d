#pragma once

#include "platform/speech/speech_service.h"
#include "platform/system/event_loop.h"

#include <string>

namespace voxquill {

// The task that hands a result, or an error, to the handler, which is
// copied into it. Any thread; the task runs where its taker runs it.
Task resultTask(const ResultHandler& handler, RecognitionResult result);
Task errorTask(const ResultHandler& handler, std::string error);

// Posts that task to `queue`, from any thread. The queue must outlive it.
void deliverResult(EventLoop& queue, const ResultHandler& handler, RecognitionResult result);
void deliverError(EventLoop& queue, const ResultHandler& handler, std::string error);

}  // namespace voxquill
