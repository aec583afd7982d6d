#pragma once

#include "platform/audio/block_cutter.h"
#include "platform/signal/spectrum.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace voxquill {

// Tells narrow-band audio (recorded at 8 kHz, or carried by a telephone
// line) from wide-band audio: how much energy lies above the band a
// telephone carries, against the energy within it. Speech dominates both
// sums, so silences and quiet passages hardly count. 16 kHz mono audio,
// taken as it comes. One stream.
// Fails: never.
// Owns: copies the samples as needed; the caller keeps its own.
// Threads: one at a time.
class BandMeter {
public:
    BandMeter();

    void add(const std::int16_t* samples, std::size_t count);

    // The energy above the telephone band against the energy within it, in
    // dB; absent until there has been audio with energy in the band.
    std::optional<double> highBandDecibels() const;

    // Whether there has been enough audio to tell: a second of it, with
    // energy in the band.
    bool canTell() const;

    // Whether it can tell, and the audio is narrow band.
    bool isNarrowBand() const;

private:
    void addBlock(const std::int16_t* block);

    PowerSpectrum spectrum_;
    BlockCutter blocks_;
    double inBand_ = 0;
    double aboveBand_ = 0;
    std::size_t blocksAdded_ = 0;
};

}  // namespace voxquill
