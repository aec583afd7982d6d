/*
 * Moves a transcription from beam to greedy search once its measured pace projects the rest of the
 * recording past the deadline, with headroom; once greedy, it stays greedy.
 */
#include "platform/speech/whisper/search_plan.h"

#include "platform/neural/neural_settings.h"

namespace voxquill {

SearchPlan::SearchPlan(Clock::time_point started, Clock::time_point deadline, std::optional<double> recordingSeconds)
    : started_(started), deadline_(deadline), recordingSeconds_(recordingSeconds) {}

std::size_t SearchPlan::beamWidth() const {
    return greedy_ ? 1 : neural::settings::beamWidth;
}

void SearchPlan::pieceDone(double seconds, Clock::time_point now) {
    doneSeconds_ += seconds;
    // No projection is made once greedy, for an unknown length, or before any audio is done.
    if (greedy_ || !recordingSeconds_ || doneSeconds_ <= 0) return;
    const double left = *recordingSeconds_ - doneSeconds_;
    if (left <= 0) return;
    const std::chrono::duration<double> spent = now - started_;
    const std::chrono::duration<double> remaining = deadline_ - now;
    // Done 30 s of audio in 60 s, with 90 s left, gives needed = 60 / 30 × 90 = 180 s, compared
    // with the remaining time scaled by planHeadroom.
    const double needed = spent.count() / doneSeconds_ * left;
    greedy_ = needed > neural::settings::planHeadroom * remaining.count();
}

}  // namespace voxquill
