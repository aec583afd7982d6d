/*
 * Averages each cepstral coefficient over the frames the front end yields, skipping frames whose
 * first coefficient is negative.
 */
#include "platform/speech/sphinx/cepstral_mean.h"

#include "platform/speech/sphinx/front_end.h"

namespace voxquill {

std::vector<float> speechCepstralMean(FrontEnd& frontEnd, const std::int16_t* samples, std::size_t count) {
    const std::size_t width = frontEnd.cepstrumWidth();
    const std::vector<float> cepstra = frontEnd.cepstraOf(samples, count);
    std::vector<double> sum(width, 0.0);
    std::size_t summed = 0;
    // Cepstra come flat, one frame of width floats after another; a trailing partial frame is
    // never read.
    for (std::size_t at = 0; at + width <= cepstra.size(); at += width) {
        if (cepstra[at] < 0) continue;
        for (std::size_t j = 0; j < width; ++j) sum[j] += cepstra[at + j];
        ++summed;
    }
    // With no frame counted, an empty vector is returned instead of dividing by zero.
    if (summed == 0) return {};
    std::vector<float> mean(width);
    for (std::size_t j = 0; j < width; ++j) mean[j] = static_cast<float>(sum[j] / static_cast<double>(summed));
    return mean;
}

}  // namespace voxquill
