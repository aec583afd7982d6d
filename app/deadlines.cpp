/*
 * Posts each mode's deadline as a delayed task that ends the run with status 1 and the timeout
 * message; live mode adds its latest text when that text is not empty.
 */
#include "app/deadlines.h"

#include "outcome/output.h"
#include "platform/text/messages.h"

#include <optional>
#include <utility>

namespace voxquill {

void fileTimeout() {
    finish(1, messages::timeout, std::nullopt);
}

void liveTimeout(const std::string& lastText) {
    finish(1, messages::timeout, lastText.empty() ? std::nullopt : std::optional<std::string>(lastText));
}

void armFileDeadline(EventLoop& queue, double seconds) {
    queue.postAfter(seconds, fileTimeout);
}

void armLiveDeadline(EventLoop& queue, double seconds, std::shared_ptr<const std::string> lastText) {
    // The lambda keeps its own share of the text, so the text outlives the caller's pointer.
    queue.postAfter(seconds, [lastText = std::move(lastText)] { liveTimeout(*lastText); });
}

}  // namespace voxquill
