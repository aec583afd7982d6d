#include "platform/speech/result_delivery.h"

#include <optional>
#include <utility>

namespace voxquill {

Task resultTask(const ResultHandler& handler, bool isFinal, std::string text) {
    return [handler, result = RecognitionResult{isFinal, std::move(text)}] { handler(result, std::nullopt); };
}

Task errorTask(const ResultHandler& handler, std::string error) {
    return [handler, error = std::move(error)] { handler(std::nullopt, error); };
}

void deliverResult(EventLoop& queue, const ResultHandler& handler, bool isFinal, std::string text) {
    queue.post(resultTask(handler, isFinal, std::move(text)));
}

void deliverError(EventLoop& queue, const ResultHandler& handler, std::string error) {
    queue.post(errorTask(handler, std::move(error)));
}

}  // namespace voxquill
