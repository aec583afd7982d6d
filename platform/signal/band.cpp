/*
 * Sums each block's power spectrum over two frequency bands and compares their energy per bin in
 * decibels, answering only after blocksToTell blocks and once the lower band holds energy.
 */
#include "platform/signal/band.h"

#include "platform/audio/samples.h"
#include "platform/signal/signal_settings.h"

#include <algorithm>
#include <cmath>

namespace voxquill {

namespace {

// Blocks before telling.
constexpr std::size_t blocksToTell = band::tellAfterSamples / band::blockSamples;

std::size_t binOf(double hertz) {
    // Rounds a frequency to its nearest spectrum bin: hertz times the block length over the sample
    // rate.
    return static_cast<std::size_t>(std::lround(hertz * band::blockSamples / recognizerSampleRate));
}

double sumOfBins(const std::vector<double>& power, double lowHz, double highHz) {
    double sum = 0;
    // Both end bins count; bins past the spectrum are left out.
    for (std::size_t k = binOf(lowHz); k <= binOf(highHz) && k < power.size(); ++k) sum += power[k];
    return sum;
}

}  // namespace

BandMeter::BandMeter() : spectrum_(band::blockSamples), blocks_(band::blockSamples) {}

void BandMeter::add(const std::int16_t* samples, std::size_t count) {
    blocks_.cut(samples, count, [this](const std::int16_t* block) { addBlock(block); });
}

void BandMeter::addBlock(const std::int16_t* block) {
    const std::vector<double>& power = spectrum_.of(block);
    inBand_ += sumOfBins(power, band::inBandLowHz, band::inBandHighHz);
    aboveBand_ += sumOfBins(power, band::aboveBandLowHz, band::aboveBandHighHz);
    ++blocksAdded_;
}

std::optional<double> BandMeter::highBandDecibels() const {
    // No in-band energy gives no answer rather than a division by zero.
    if (inBand_ <= 0) return std::nullopt;
    // The bands are not as wide as each other: compare energy per bin.
    const double inBins = static_cast<double>(binOf(band::inBandHighHz) - binOf(band::inBandLowHz) + 1);
    const double aboveBins = static_cast<double>(binOf(band::aboveBandHighHz) - binOf(band::aboveBandLowHz) + 1);
    const double ratio = (aboveBand_ / aboveBins) / (inBand_ / inBins);
    // The floor keeps the log finite with no energy above the band: 1e-30 gives -300 dB.
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

bool BandMeter::canTell() const {
    return blocksAdded_ >= blocksToTell && highBandDecibels();
}

bool BandMeter::isNarrowBand() const {
    return canTell() && *highBandDecibels() < band::narrowBelowDecibels;
}

}  // namespace voxquill
