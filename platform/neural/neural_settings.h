#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The neural recognizer's tuned numbers, each the reference runtime's
// default unless its comment says otherwise (bench/NOTES.md has the
// measurements).
// Constants: any thread.
namespace voxquill::neural::settings {

// Hypotheses the beam search keeps, and the finished ones it waits for.
inline constexpr std::size_t beamWidth = 5;
// A recording's pieces keep the beam while the pace measured so far says
// the rest would take at most this share of the time left before its
// deadline; then they are searched one hypothesis at a time. (Ours: a
// margin for a pace that varies from piece to piece.)
inline constexpr double planHeadroom = 0.85;
// Samples drawn at each temperature above 0, of which the best is kept.
inline constexpr std::size_t samplesPerTemperature = 5;
// Tried in turn while a window's text looks wrong (below).
inline constexpr std::array<float, 6> temperatures{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
// A text that compresses better than this is repeating itself.
inline constexpr double highestCompressionRatio = 2.4;
// A text whose tokens average a log-probability below this is a guess.
inline constexpr double lowestAverageLogProbability = -1.0;
// A window whose no-speech probability is above this, and whose text is a
// guess, has no speech.
inline constexpr double noSpeechProbability = 0.6;
// Audio whose loudest sample stays below this (-60 dB of full scale) is
// silence: the model is not asked, since it makes words of silence ("you").
inline constexpr float quietestSpeechPeak = 0.001f;
// New tokens a window may get: half the decoder's positions.
inline constexpr std::size_t mostNewTokens = 224;
// A window's text begins with a timestamp no later than this.
inline constexpr double latestFirstTimestampSeconds = 1.0;
// The model sometimes ends a window's text early, where a new voice begins,
// and leaves sentences out. A window at least `shortestCheckedSeconds`
// long whose text has fewer than `fewestTokensPerSecond` tokens a second
// (read speech has about 3.5) is searched again with timestamps, and the
// rest of the window past the last timestamp is decoded again when it is
// at least `shortestRestSeconds` long and not silent. (Ours, measured in
// bench/NOTES.md: searched with timestamps always, short clips lost a
// point of accuracy; shorter rests are the pause a piece ends in.)
inline constexpr double shortestCheckedSeconds = 8.0;
inline constexpr double fewestTokensPerSecond = 2.0;
inline constexpr double shortestRestSeconds = 2.0;

// The address space a transcription maps beyond what the process holds
// when it starts one: the weights file and the weights as integers, each
// compute thread's buffers in the matrix libraries and its malloc arena,
// the encoder's activations. Measured: the whole process peaks at 1.1 GiB
// on a 3-s clip and 1.15 GiB on a minute, and a limit of 1.2 GiB lets a
// run through; with less left under `ulimit -v` the run is refused at once,
// rather than part way through loading the model.
inline constexpr std::uint64_t addressSpaceNeeded = 640ull << 20;

// Recordings are cut at pauses into pieces that fit one window: once a
// piece is this long, it ends in the quietest stretch of the next few
// seconds.
inline constexpr std::size_t pieceSeconds = 24;
inline constexpr std::size_t pauseSearchSeconds = 5;
// A piece ends in the middle of the quietest stretch this long, in whole
// 10-ms frames, within those seconds (ours: a pause between phrases; the
// pieces of bench/NOTES.md, section 4, were cut at it).
inline constexpr std::size_t pauseMilliseconds = 300;

}  // namespace voxquill::neural::settings
