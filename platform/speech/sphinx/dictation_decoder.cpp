#include "platform/speech/sphinx/dictation_decoder.h"

#include "platform/speech/sphinx/cepstral_presets.h"
#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/engine_start.h"
#include "platform/speech/sphinx/front_end.h"
#include "platform/speech/sphinx/word_confidence.h"
#include "platform/text/failure.h"
#include "platform/text/messages.h"
#include "platform/text/transcript_text.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace voxquill {

static_assert(std::is_same_v<mfcc_t, float>, "the engine's cepstra are kept as floats");

namespace {

constexpr std::size_t framesPerCall = 64;

const char* yesOrNo(bool on) {
    return on ? "yes" : "no";
}

// The cepstral mean normalisation goes by now; on a fresh decoder, the
// model's.
std::vector<float> currentMean(ps_decoder_t* engine) {
    cmn_t* normalisation = ps_get_feat(engine)->cmn_struct;
    std::vector<float> mean(static_cast<std::size_t>(normalisation->veclen));
    cmn_live_get(normalisation, mean.data());
    return mean;
}

// Whether `mean` is the en-us model's own, so the front end is the one the
// speech preset was measured through.
bool isEnUsModelMean(const std::vector<float>& mean) {
    const auto& model = cepstral::enUsModelMean;
    return mean.size() == model.size() && std::equal(mean.begin(), mean.end(), model.begin(),
                                                     [](float a, float b) { return std::fabs(a - b) < 0.005f; });
}

// The words of the utterance just ended, each with its posterior. The
// engine works the posteriors out over the utterance's lattice when asked
// for the utterance's probability.
std::vector<PathWord> bestPath(ps_decoder_t* engine) {
    ps_get_prob(engine);
    logmath_t* math = ps_get_logmath(engine);
    std::vector<PathWord> path;
    for (ps_seg_t* word = ps_seg_iter(engine); word != nullptr; word = ps_seg_next(word)) {
        int32 acoustic = 0;
        int32 language = 0;
        int32 backoff = 0;
        const int32 posterior = ps_seg_prob(word, &acoustic, &language, &backoff);
        path.push_back({ps_seg_word(word), logmath_exp(math, posterior)});
    }
    return path;
}

// Decoders alive, each perhaps inside the engine on a thread of its own;
// under engineSetUp(). Once made, each decoder is used by one thread only.
std::size_t decodersAlive = 0;

}  // namespace

std::unique_ptr<DictationDecoder> DictationDecoder::create(const LanguageModel& model, const decoding::Search& search,
                                                           std::string& error) {
    std::unique_ptr<DictationDecoder> made;
    {
        const std::lock_guard<std::mutex> oneAtATime(engineSetUp());
        ps_decoder_t* engine = startEngine(model, search, error);
        if (engine == nullptr) return nullptr;
        made.reset(new DictationDecoder(engine));
        made->frontEnd_ = FrontEnd::make(engine, model.name, error);
        if (made->frontEnd_) return made;
    }
    // Freed once the lock is let go: the destructor takes it.
    return nullptr;
}

// Under engineSetUp().
ps_decoder_t* DictationDecoder::startEngine(const LanguageModel& model, const decoding::Search& search,
                                            std::string& error) {
    quietEngineLog();
    const std::string hmmsPerFrame = std::to_string(search.hmmsPerFrame);
    const EngineArguments arguments{model.acousticModel.c_str(), model.languageModel.c_str(), model.dictionary.c_str(),
                                    yesOrNo(search.flatPass),    yesOrNo(search.bestPath),    hmmsPerFrame.c_str()};
    ps_decoder_t* engine = startDecoder(arguments, decodersAlive == 0, model.name, error);
    if (engine == nullptr) return nullptr;
    ++decodersAlive;
    return engine;
}

DictationDecoder::DictationDecoder(ps_decoder_t* engine) : engine_(engine), modelMean_(currentMean(engine)) {}

DictationDecoder::~DictationDecoder() {
    frontEnd_.reset();
    const std::lock_guard<std::mutex> oneAtATime(engineSetUp());
    ps_free(engine_);
    --decodersAlive;
}

bool DictationDecoder::feed(const std::int16_t* samples, std::size_t count, std::string& error) {
    if (!started_ && !startUtterance()) return fail(error, messages::recognitionFailed);
    started_ = true;
    if (!decodeSamples(samples, count)) return fail(error, messages::recognitionFailed);
    const bool inSpeech = fe_get_vad_state(frontEnd_->engine()) != 0;
    if (inSpeech) inUtterance_ = true;
    if (inUtterance_) utteranceSamples_ += count;
    if (inSpeech || !inUtterance_) return true;
    return endUtterance(error);
}

bool DictationDecoder::beginLive(std::string& error) {
    if (!isEnUsModelMean(modelMean_)) return restartFrom(modelMean_, error);
    return restartFrom({cepstral::speechMean.begin(), cepstral::speechMean.end()}, error);
}

void DictationDecoder::goOnFromNarrowBandMean() {
    if (!isEnUsModelMean(modelMean_)) return;
    cmn_live_set(ps_get_feat(engine_)->cmn_struct, cepstral::narrowBandSpeechMean.data());
}

std::vector<float> DictationDecoder::cepstralMean() const {
    return currentMean(engine_);
}

// A new stream forgets the noise floor of the audio before; normalisation
// goes on from `mean`.
bool DictationDecoder::restartFrom(const std::vector<float>& mean, std::string& error) {
    if (ps_start_stream(engine_) < 0) return fail(error, messages::recognitionFailed);
    fe_start_stream(frontEnd_->engine());
    cmn_live_set(ps_get_feat(engine_)->cmn_struct, mean.data());
    return true;
}

bool DictationDecoder::endAudio(std::string& error) {
    return cutUtterance(error);
}

bool DictationDecoder::cutUtterance(std::string& error) {
    return !started_ || endUtterance(error);
}

bool DictationDecoder::startUtterance() {
    return ps_start_utt(engine_) >= 0 && fe_start_utt(frontEnd_->engine()) >= 0;
}

// The front end's cepstra of the samples, through the decoder's search as
// they come.
bool DictationDecoder::decodeSamples(const std::int16_t* samples, std::size_t count) {
    const std::size_t width = frontEnd_->cepstrumWidth();
    cepstra_.resize(width * framesPerCall);
    rows_.resize(framesPerCall);
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = cepstra_.data() + i * width;
    const std::int16_t* next = samples;
    std::size_t left = count;
    while (left > 0) {
        const std::size_t before = left;
        int made = static_cast<int>(framesPerCall);
        if (fe_process_frames(frontEnd_->engine(), &next, &left, rows_.data(), &made, nullptr) < 0) return false;
        if (!searchFrames(rows_.data(), static_cast<std::size_t>(made))) return false;
        if (made == 0 && left == before) return false;
    }
    return true;
}

// The front end's last frame, when the utterance ends in speech.
bool DictationDecoder::decodeLastFrame() {
    int last = 0;
    if (rows_.empty() || fe_end_utt(frontEnd_->engine(), rows_[0], &last) < 0) return rows_.empty();
    return last == 0 || searchFrames(rows_.data(), static_cast<std::size_t>(last));
}

// The decoder takes cepstra into a buffer of its own as its front end would
// hand them over, a few at a time: given more at once, it lost every word of
// a search without the flat pass.
bool DictationDecoder::searchFrames(float** frames, std::size_t count) {
    const auto most = static_cast<std::size_t>(2 * feat_window_size(ps_get_feat(engine_)) + 1);
    for (std::size_t at = 0; at < count; at += most) {
        const int taken = static_cast<int>(std::min(most, count - at));
        if (ps_process_cep(engine_, frames + at, taken, FALSE, FALSE) < 0) return false;
    }
    return true;
}

bool DictationDecoder::endUtterance(std::string& error) {
    started_ = false;
    if (!decodeLastFrame()) return fail(error, messages::recognitionFailed);
    if (ps_end_utt(engine_) < 0) return fail(error, messages::recognitionFailed);
    inUtterance_ = false;
    utteranceSamples_ = 0;
    const std::string hypothesis = confidentHypothesis(bestPath(engine_), decoding::leastWordPosterior);
    for (auto& word : spokenWords(hypothesis)) words_.push_back(std::move(word));
    return true;
}

std::string DictationDecoder::transcript() const {
    return transcriptOf(words_);
}

std::string DictationDecoder::partialTranscript() const {
    std::vector<std::string> words = words_;
    const char* hypothesis = inUtterance_ ? ps_get_hyp(engine_, nullptr) : nullptr;
    if (hypothesis != nullptr) {
        for (auto& word : spokenWords(hypothesis)) words.push_back(std::move(word));
    }
    return transcriptOf(words);
}

}  // namespace voxquill
