#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace voxquill {

// Chooses each piece's search so that a recording's transcript is out by
// its deadline: the beam, the more accurate, while the pace measured so
// far (model load included) says the rest of the recording fits; one
// hypothesis at a time (greedy), several times cheaper, for the rest once
// it does not. A recording of unknown length keeps the beam. A plain value
// owned by one transcription.
// Fails: never.
// Threads: one at a time.
class SearchPlan {
public:
    using Clock = std::chrono::steady_clock;

    // `started` is when the transcription began, `deadline` when its
    // transcript is due, `recordingSeconds` the recording's length if known.
    SearchPlan(Clock::time_point started, Clock::time_point deadline, std::optional<double> recordingSeconds);

    // Hypotheses the next piece's search keeps.
    std::size_t beamWidth() const;

    // A piece of `seconds` of audio has been transcribed, at `now`.
    void pieceDone(double seconds, Clock::time_point now);

private:
    Clock::time_point started_;
    Clock::time_point deadline_;
    std::optional<double> recordingSeconds_;
    double doneSeconds_ = 0;
    bool greedy_ = false;
};

}  // namespace voxquill
