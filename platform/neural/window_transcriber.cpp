/*
 * Transcribes one window: silent audio is skipped, the rest is encoded and searched without
 * timestamps, each search falling back from the beam search to sampling at rising temperatures.
 * When the text is short for the audio, the same states go to a timestamped search in segments,
 * which re-encodes the audio from each closed segment's end while speech seems left out. The
 * states vector is shared: each search reads what the latest encode wrote.
 */
#include "platform/neural/window_transcriber.h"

#include "platform/neural/encoder.h"
#include "platform/neural/log_mel.h"
#include "platform/neural/neural_settings.h"
#include "platform/neural/window_search.h"
#include "platform/neural/window_segments.h"

#include <zlib.h>
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

namespace voxquill::neural {

namespace {

// One decoding as search compares them: its tokens, their text, the average log-probability and
// the text's compression ratio.
struct Attempt {
    std::vector<TokenId> tokens;
    std::string text;
    double averageLogProbability = 0;
    double compression = 0;
};

// The front end of the audio, cut or padded with zeros (in the features,
// as the model was trained) to the encoder's window.
LogMel windowFeatures(const std::vector<float>& audio, std::size_t frames) {
    LogMel mel = logMelSpectrogram(audio.data(), audio.size());
    LogMel window;
    window.frames = frames;
    window.values.assign(melBands * frames, 0.0f);
    // The last frame reaches past the audio into the padding, and is left
    // out as the model's own front end leaves it out.
    const std::size_t kept = std::min(mel.frames > 0 ? mel.frames - 1 : 0, frames);
    // Both buffers keep each band's frames in a row of their own length, so bands are copied one
    // by one; with no frames, kept is 0 and the window stays zeros.
    for (std::size_t band = 0; band < melBands; ++band)
        std::copy_n(mel.values.begin() + static_cast<std::ptrdiff_t>(band * mel.frames), kept,
                    window.values.begin() + static_cast<std::ptrdiff_t>(band * frames));
    return window;
}

// The probability the model gives the no-speech token right after the start
// of the transcript, before any rule applies.
double noSpeechProbability(const std::vector<float>& firstLogits, std::size_t vocabulary, TokenId noSpeech) {
    // Only the first vocabulary entries are normalized, on a copy; exp of the log-softmax is the
    // no-speech token's probability.
    std::vector<float> row(firstLogits.begin(), firstLogits.begin() + static_cast<std::ptrdiff_t>(vocabulary));
    logSoftmax(row.data(), vocabulary);
    return std::exp(static_cast<double>(row[static_cast<std::size_t>(noSpeech)]));
}

// True when the audio from `from` on never reaches speech's loudness.
bool silent(const std::vector<float>& audio, std::size_t from) {
    // A start past the end leaves an empty range, which counts as silent.
    return std::none_of(audio.begin() + static_cast<std::ptrdiff_t>(std::min(from, audio.size())), audio.end(),
                        [](float sample) { return std::abs(sample) >= settings::quietestSpeechPeak; });
}

bool unsure(const Attempt& attempt) {
    return attempt.averageLogProbability < settings::lowestAverageLogProbability;
}

bool repetitive(const Attempt& attempt) {
    return attempt.compression > settings::highestCompressionRatio;
}

}  // namespace

double compressionRatio(const std::string& text) {
    if (text.empty()) return 0;
    // compressBound is the most zlib can need; compress2 then sets size to the packed length, so
    // 100 bytes packed into 40 give 2.5.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> packed(size);
    // Into room of compressBound's size, zlib fails only when its own
    // allocation does: a ratio of 0 instead would let a looping text through.
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

WindowTranscriber::WindowTranscriber(const WhisperModel& model, const Vocabulary& vocabulary, const LogitRules& rules,
                                     ComputePool& pool)
    : model_(model), vocabulary_(vocabulary), rules_(rules), pool_(pool) {}

std::string WindowTranscriber::transcribe(const std::vector<float>& audio, TokenId language, std::size_t beamWidth) {
    // Silent audio returns before the encoder runs.
    if (silent(audio, 0)) return {};
    std::vector<float> states;
    encode(audio, states);
    const std::optional<std::vector<TokenId>> untimed = search(states, language, beamWidth, false);
    if (!untimed) return {};
    const double seconds = static_cast<double>(audio.size()) / samplesPerSecond;
    // Windows too short to check, or with at least fewestTokensPerSecond tokens per second, keep
    // the untimed text.
    if (seconds < settings::shortestCheckedSeconds ||
        static_cast<double>(untimed->size()) >= settings::fewestTokensPerSecond * seconds)
        return vocabulary_.textOf(*untimed);
    // Little text for the sound: the model may have ended it early.
    const std::vector<TokenId> timed = transcribeInSegments(audio, std::move(states), language, beamWidth);
    // On a tie in token count the untimed text is kept.
    return vocabulary_.textOf(timed.size() > untimed->size() ? timed : *untimed);
}

std::vector<TokenId> WindowTranscriber::transcribeInSegments(const std::vector<float>& audio,
                                                             std::vector<float> states, TokenId language,
                                                             std::size_t beamWidth) {
    std::vector<TokenId> text;
    // Truncates to whole samples; segment ends count from the start of rest, which is offset into
    // audio.
    const auto samplesOf = [](double seconds) { return static_cast<std::size_t>(seconds * samplesPerSecond); };
    const std::size_t shortest = samplesOf(settings::shortestRestSeconds);
    std::size_t offset = 0;
    for (;;) {
        const std::vector<float> rest(audio.begin() + static_cast<std::ptrdiff_t>(offset), audio.end());
        // The first pass reuses the states transcribe encoded; later passes encode the audio from
        // offset.
        if (offset > 0) encode(rest, states);
        const WindowSegments segments =
            readSegments(search(states, language, beamWidth, true).value_or(std::vector<TokenId>{}), rules_);
        const std::size_t closed = samplesOf(segments.closedEndSeconds);
        // Goes on only when the last closed segment ends at least shortestRestSeconds in and
        // before rest ends: a 20-s rest closed at 12 s goes on from 12 s.
        const bool goesOn = closed >= shortest && closed < rest.size();
        // A segment the decoding stopped inside is decoded again from its
        // start; so is speech the model left out after its last segment.
        const std::size_t kept = segments.unfinished() && goesOn ? segments.closedTextTokens : segments.text.size();
        text.insert(text.end(), segments.text.begin(), segments.text.begin() + static_cast<std::ptrdiff_t>(kept));
        if (!goesOn) break;
        // With every segment closed, it stops when what follows is too short or silent; otherwise
        // that tail is decoded again.
        if (!segments.unfinished() && (rest.size() - closed < shortest || silent(rest, closed))) break;
        offset += closed;
    }
    return text;
}

void WindowTranscriber::encode(const std::vector<float>& audio, std::vector<float>& states) {
    // Every call cuts or pads to twice the model's audio positions in feature frames.
    encodeAudio(model_, pool_, windowFeatures(audio, 2 * model_.dimensions.audioPositions), states);
}

std::optional<std::vector<TokenId>> WindowTranscriber::search(const std::vector<float>& states, TokenId language,
                                                              std::size_t beamWidth, bool timed) {
    const Dimensions& d = model_.dimensions;
    // Start of transcript, language, transcribe and, when untimed, no timestamps.
    std::vector<TokenId> prompt{vocabulary_.startOfTranscript(), language, vocabulary_.transcribe()};
    if (!timed) prompt.push_back(vocabulary_.noTimestamps());
    const SearchInputs inputs{rules_, timed, prompt, vocabulary_.endOfText(), settings::mostNewTokens};
    double noSpeech = 0;
    Attempt chosen;
    for (float temperature : settings::temperatures) {
        WindowDecoding decoding;
        // Temperature 0 is the beam search over beamWidth sequences and the only place noSpeech is
        // measured; other temperatures sample samplesPerTemperature sequences, seeded by
        // temperature times 1000 so a rerun draws the same.
        if (temperature == 0.0f) {
            TextDecoder decoder(model_, pool_, states, beamWidth);
            std::vector<float> firstLogits;
            decoding = beamSearch(decoder, inputs, firstLogits);
            noSpeech = noSpeechProbability(firstLogits, d.vocabulary, vocabulary_.noSpeech());
        } else {
            TextDecoder decoder(model_, pool_, states, settings::samplesPerTemperature);
            decoding = sampleBest(decoder, inputs, temperature, static_cast<std::uint32_t>(temperature * 1000));
        }
        Attempt attempt{decoding.tokens, vocabulary_.textOf(decoding.tokens), decoding.averageLogProbability, 0};
        attempt.compression = compressionRatio(attempt.text);
        const bool silent = noSpeech > settings::noSpeechProbability && unsure(attempt);
        // The temperature-0 attempt is always taken; a later one replaces it only when it does not
        // repeat and is surer.
        if (temperature == 0.0f ||
            (!repetitive(attempt) && attempt.averageLogProbability > chosen.averageLogProbability))
            chosen = attempt;
        // Stops at the first attempt that is neither repetitive nor unsure, or that looks like no
        // speech.
        if (silent || (!repetitive(attempt) && !unsure(attempt))) {
            chosen = attempt;
            break;
        }
    }
    // The final no-speech test uses the chosen attempt and the temperature-0 probability.
    if (noSpeech > settings::noSpeechProbability && unsure(chosen)) return std::nullopt;
    return chosen.tokens;
}

}  // namespace voxquill::neural
