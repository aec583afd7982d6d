#include "platform/neural/log_mel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace voxquill::neural {

namespace {

constexpr std::size_t fftSize = 400;           // 25 ms at 16 kHz
constexpr std::size_t hop = 160;               // 10 ms
constexpr std::size_t bins = fftSize / 2 + 1;  // 201, 0 to 8000 Hz every 40 Hz
constexpr std::size_t centring = fftSize / 2;  // reflected samples before and after
constexpr std::size_t appendedZeros = 160;     // faster-whisper's FeatureExtractor(padding=160)
constexpr double sampleRate = samplesPerSecond;
constexpr double pi = 3.14159265358979323846;

struct Complex {
    double re;
    double im;
};

inline Complex operator+(Complex a, Complex b) {
    return {a.re + b.re, a.im + b.im};
}
inline Complex operator-(Complex a, Complex b) {
    return {a.re - b.re, a.im - b.im};
}
inline Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex operator*(double s, Complex a) {
    return {s * a.re, s * a.im};
}
inline Complex timesMinusI(Complex a) {
    return {a.im, -a.re};
}

// One mel band: its weights on the spectrum's bins first .. first + count - 1.
struct Band {
    std::size_t first = 0;
    std::size_t count = 0;
    std::array<double, bins> weights{};
};

struct Tables {
    std::array<double, fftSize> window{};     // periodic Hann, rounded to float as the reference has it
    std::array<Complex, fftSize> twiddles{};  // exp(-2 pi i k / 400)
    std::array<Band, melBands> bands{};
};

// The mel filters as faster-whisper's FeatureExtractor.get_mel_filters
// computes them (librosa's Slaney scale and area normalisation, 0-8000 Hz),
// step by step in the same order, then rounded to float as it keeps them.
void makeBands(std::array<Band, melBands>& bands) {
    constexpr std::size_t points = melBands + 2;
    constexpr double maximumMel = 45.245640471924965;  // mel(8000 Hz)
    constexpr double fSp = 200.0 / 3;                  // Hz a mel below 1000 Hz
    const double minLogHz = 1000.0;
    const double minLogMel = (minLogHz - 0.0) / fSp;
    const double logStep = std::log(6.4) / 27.0;
    const double step = (maximumMel - 0.0) / static_cast<double>(points - 1);  // numpy.linspace
    std::array<double, points> frequencies{};
    for (std::size_t i = 0; i < points; ++i) {
        const double mel = i + 1 == points ? maximumMel : static_cast<double>(i) * step + 0.0;
        frequencies[i] = mel >= minLogMel ? minLogHz * std::exp(logStep * (mel - minLogMel)) : 0.0 + fSp * mel;
    }
    const double binHz = 1.0 / (static_cast<double>(fftSize) * (1.0 / sampleRate));  // numpy.fft.rfftfreq
    for (std::size_t m = 0; m < melBands; ++m) {
        const double lowerWidth = frequencies[m + 1] - frequencies[m];
        const double upperWidth = frequencies[m + 2] - frequencies[m + 1];
        const double norm = 2.0 / (frequencies[m + 2] - frequencies[m]);
        std::array<double, bins> weights{};
        for (std::size_t k = 0; k < bins; ++k) {
            const double hz = static_cast<double>(k) * binHz;
            const double lower = -(frequencies[m] - hz) / lowerWidth;
            const double upper = (frequencies[m + 2] - hz) / upperWidth;
            const double weight = std::max(0.0, std::min(lower, upper)) * norm;
            weights[k] = static_cast<double>(static_cast<float>(weight));
        }
        std::size_t first = 0;
        while (first < bins && weights[first] == 0.0) ++first;
        std::size_t last = bins;
        while (last > first && weights[last - 1] == 0.0) --last;
        Band& band = bands[m];
        band.first = first;
        band.count = last - first;
        for (std::size_t k = first; k < last; ++k) band.weights[k - first] = weights[k];
    }
}

const Tables& tables() {
    static const Tables made = [] {
        Tables t;
        for (std::size_t n = 0; n < fftSize; ++n) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(n) / fftSize);
            t.window[n] = static_cast<double>(static_cast<float>(hann));
            const double angle = -2.0 * pi * static_cast<double>(n) / fftSize;
            t.twiddles[n] = {std::cos(angle), std::sin(angle)};
        }
        makeBands(t.bands);
        return t;
    }();
    return made;
}

// The forward DFT of `n` points read every `stride` from `in`, into `out`,
// by decimation in time over the radices in `radices` (4, 4, 5, 5 for 400).
void fft(const Complex* in, std::size_t stride, Complex* out, std::size_t n, const std::size_t* radices,
         const Complex* twiddles) {
    const std::size_t radix = radices[0];
    const std::size_t m = n / radix;
    if (m > 1) {
        for (std::size_t r = 0; r < radix; ++r)
            fft(in + r * stride, stride * radix, out + r * m, m, radices + 1, twiddles);
    } else {
        for (std::size_t r = 0; r < radix; ++r) out[r] = in[r * stride];
    }
    const std::size_t twiddleStep = fftSize / n;  // exp(-2 pi i j / n) = twiddles[j * twiddleStep]
    for (std::size_t k = 0; k < m; ++k) {
        Complex a[5];
        a[0] = out[k];
        for (std::size_t r = 1; r < radix; ++r) a[r] = out[k + r * m] * twiddles[r * k * twiddleStep];
        if (radix == 4) {
            const Complex s02 = a[0] + a[2];
            const Complex d02 = a[0] - a[2];
            const Complex s13 = a[1] + a[3];
            const Complex d13 = timesMinusI(a[1] - a[3]);
            out[k] = s02 + s13;
            out[k + m] = d02 + d13;
            out[k + 2 * m] = s02 - s13;
            out[k + 3 * m] = d02 - d13;
        } else {                                            // 5
            constexpr double c1 = 0.30901699437494742410;   // cos(2 pi / 5)
            constexpr double c2 = -0.80901699437494742410;  // cos(4 pi / 5)
            constexpr double s1 = 0.95105651629515357212;   // sin(2 pi / 5)
            constexpr double s2 = 0.58778525229247312917;   // sin(4 pi / 5)
            const Complex b1 = a[1] + a[4];
            const Complex b2 = a[2] + a[3];
            const Complex d1 = a[1] - a[4];
            const Complex d2 = a[2] - a[3];
            const Complex t1 = a[0] + c1 * b1 + c2 * b2;
            const Complex t2 = a[0] + c2 * b1 + c1 * b2;
            const Complex u1 = timesMinusI(s1 * d1 + s2 * d2);
            const Complex u2 = timesMinusI(s2 * d1 - s1 * d2);
            out[k] = a[0] + b1 + b2;
            out[k + m] = t1 + u1;
            out[k + 2 * m] = t2 + u2;
            out[k + 3 * m] = t2 - u2;
            out[k + 4 * m] = t1 - u1;
        }
    }
}

// Index into a signal of `length` (> 1) samples extended on both sides by
// reflection without repeating the edge sample (numpy.pad mode="reflect").
std::size_t reflected(std::ptrdiff_t index, std::size_t length) {
    const auto period = static_cast<std::ptrdiff_t>(2 * (length - 1));
    std::ptrdiff_t folded = index % period;
    if (folded < 0) folded += period;
    if (folded >= static_cast<std::ptrdiff_t>(length)) folded = period - folded;
    return static_cast<std::size_t>(folded);
}

// The audio with its zeros appended, centred by reflection.
std::vector<double> centred(const float* samples, std::size_t count) {
    const std::size_t length = count + appendedZeros;
    std::vector<double> padded(length + 2 * centring);
    for (std::size_t j = 0; j < padded.size(); ++j) {
        const std::size_t i = reflected(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(centring), length);
        padded[j] = i < count ? static_cast<double>(samples[i]) : 0.0;
    }
    return padded;
}

// The power spectra of the frames at `a` and `b` (none when `b` is null):
// one as the real part, the other as the imaginary part of one complex
// transform, separated by symmetry.
void powersOfTwoFrames(const Tables& t, const double* a, const double* b, std::array<double, bins>& powerA,
                       std::array<double, bins>& powerB) {
    static constexpr std::size_t radices[] = {4, 4, 5, 5};
    std::array<Complex, fftSize> input{};
    std::array<Complex, fftSize> spectrum{};
    for (std::size_t n = 0; n < fftSize; ++n) input[n] = {a[n] * t.window[n], b ? b[n] * t.window[n] : 0.0};
    fft(input.data(), 1, spectrum.data(), fftSize, radices, t.twiddles.data());
    for (std::size_t k = 0; k < bins; ++k) {
        const Complex z = spectrum[k];
        const Complex mirror = spectrum[(fftSize - k) % fftSize];
        const double sumRe = z.re + mirror.re;
        const double differenceIm = z.im - mirror.im;
        const double differenceRe = z.re - mirror.re;
        const double sumIm = z.im + mirror.im;
        powerA[k] = 0.25 * (sumRe * sumRe + differenceIm * differenceIm);
        powerB[k] = 0.25 * (differenceRe * differenceRe + sumIm * sumIm);
    }
}

// One frame's log10 mel energies into column `frame` of `mel`; returns the
// loudest of them.
double projectToMel(const Tables& t, const std::array<double, bins>& power, std::size_t frame, LogMel& mel) {
    double loudest = -std::numeric_limits<double>::infinity();
    for (std::size_t m = 0; m < melBands; ++m) {
        const Band& band = t.bands[m];
        double energy = 0.0;
        for (std::size_t k = 0; k < band.count; ++k) energy += band.weights[k] * power[band.first + k];
        const double level = std::log10(std::max(energy, 1e-10));
        loudest = std::max(loudest, level);
        mel.values[m * mel.frames + frame] = static_cast<float>(level);
    }
    return loudest;
}

}  // namespace

LogMel logMelSpectrogram(const float* samples, std::size_t count) {
    const Tables& t = tables();
    const std::vector<double> padded = centred(samples, count);
    // The short-time spectrum has 1 + length / hop frames; the last is dropped.
    LogMel result;
    result.frames = (count + appendedZeros) / hop;
    result.values.resize(melBands * result.frames);
    std::array<double, bins> powerA{};
    std::array<double, bins> powerB{};
    double loudest = -std::numeric_limits<double>::infinity();
    for (std::size_t frame = 0; frame < result.frames; frame += 2) {
        const bool pair = frame + 1 < result.frames;
        const double* a = padded.data() + frame * hop;
        powersOfTwoFrames(t, a, pair ? a + hop : nullptr, powerA, powerB);
        loudest = std::max(loudest, projectToMel(t, powerA, frame, result));
        if (pair) loudest = std::max(loudest, projectToMel(t, powerB, frame + 1, result));
    }
    // Floored at 8 below the loudest value of the call, then scaled.
    const float floor = static_cast<float>(loudest - 8.0);
    for (float& value : result.values) value = (std::max(value, floor) + 4.0f) / 4.0f;
    return result;
}

}  // namespace voxquill::neural
