/*
 * Buffers samples until a piece plus its search stretch is held, cuts at the pause quietestCut
 * finds, and keeps the remainder for the next round. Loudness is the sum of squared samples per
 * 10-ms frame.
 */
#include "platform/audio/pause_splitter.h"

#include <algorithm>
#include <utility>

namespace voxquill {

namespace {

std::int64_t energyOf(const std::int16_t* frame) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < frameSamples; ++i) sum += std::int64_t{frame[i]} * frame[i];
    return sum;
}

}  // namespace

PauseSplitter::PauseSplitter(std::size_t pieceSamples, std::size_t searchSamples, std::size_t pauseSamples)
    : pieceSamples_(pieceSamples),
      searchSamples_(searchSamples),
      pauseFrames_(std::max<std::size_t>(1, pauseSamples / frameSamples)) {}

void PauseSplitter::append(const std::int16_t* samples, std::size_t count, std::vector<Samples>& pieces) {
    buffer_.insert(buffer_.end(), samples, samples + count);
    // Loops, since one append may complete several pieces.
    while (buffer_.size() >= pieceSamples_ + searchSamples_) {
        const std::size_t cut = quietestCut();
        pieces.emplace_back(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cut));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cut));
    }
}

Samples PauseSplitter::rest() {
    return std::exchange(buffer_, Samples());
}

// The middle of the quietest window of frames in the search stretch.
std::size_t PauseSplitter::quietestCut() const {
    std::vector<std::int64_t> energies;
    for (std::size_t at = pieceSamples_; at + frameSamples <= pieceSamples_ + searchSamples_; at += frameSamples) {
        energies.push_back(energyOf(buffer_.data() + at));
    }
    // The search stretch is too short for a whole pause window, so the cut falls at its middle.
    if (energies.size() < pauseFrames_) return pieceSamples_ + searchSamples_ / 2;
    std::int64_t window = 0;
    for (std::size_t i = 0; i < pauseFrames_; ++i) window += energies[i];
    std::int64_t quietest = window;
    std::size_t start = 0;
    for (std::size_t i = pauseFrames_; i < energies.size(); ++i) {
        // Sliding sum: the newest frame is added and the oldest dropped. Only a strictly quieter
        // window moves start, so ties keep the earliest.
        window += energies[i] - energies[i - pauseFrames_];
        if (window < quietest) {
            quietest = window;
            start = i - pauseFrames_ + 1;
        }
    }
    // A 3-frame pause starting at frame 5 of the stretch cuts 6 frames in, that is pieceSamples +
    // 960.
    return pieceSamples_ + (start + pauseFrames_ / 2) * frameSamples;
}

}  // namespace voxquill
