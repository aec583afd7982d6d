/*
 * Wraps a result or an error in a task that calls the handler with the other argument empty; the
 * deliver functions post that task to a queue.
 */
#include "platform/speech/result_delivery.h"

#include <optional>
#include <utility>

namespace voxquill {

Task resultTask(const ResultHandler& handler, RecognitionResult result) {
    // The task keeps its own copy of the handler, so the caller's copy may go before the task
    // runs.
    return [handler, result = std::move(result)] { handler(result, std::nullopt); };
}

Task errorTask(const ResultHandler& handler, std::string error) {
    return [handler, error = std::move(error)] { handler(std::nullopt, error); };
}

void deliverResult(EventLoop& queue, const ResultHandler& handler, RecognitionResult result) {
    queue.post(resultTask(handler, std::move(result)));
}

void deliverError(EventLoop& queue, const ResultHandler& handler, std::string error) {
    queue.post(errorTask(handler, std::move(error)));
}

}  // namespace voxquill
