/*
 * Ends a live run's input and, after the settle delay, closes the run with whatever text the
 * shared cell holds then.
 */
#include "transcription/end_of_input.h"

#include "outcome/output.h"
#include "platform/text/messages.h"
#include "transcription/live_settings.h"

#include <utility>

namespace voxquill {

void endInput(EventLoop& queue, bool& stopped, LiveAudioRequest& request, TextCell lastText) {
    stopped = true;
    request.endAudio();
    // The task keeps the cell, not its text, so a result delivered during the delay is what the
    // settle sees.
    queue.postAfter(settleSeconds, [lastText = std::move(lastText)] { settleLive(*lastText); });
}

void settleLive(const std::string& lastText) {
    // Only empty text fails; whitespace counts as text here.
    if (lastText.empty()) {
        finish(1, messages::noSpeech, std::nullopt);
    } else {
        finish(0, std::nullopt, lastText);
    }
}

}  // namespace voxquill
