#pragma once

#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/live_decoder.h"
#include "platform/speech/sphinx/model_registry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ps_decoder_s;

namespace voxquill {

class FrontEnd;

// Continuous dictation on one PocketSphinx decoder: audio goes in as it
// comes, utterances are cut where the speaker pauses, and the words of every
// utterance so far make up the transcript.
// Fails: null or false, with `error` the user's line.
// Owns: the engine's decoder, with its copy of the model, and its front
// end, freed with it; takes its arguments borrowed for the call; returns
// the caller's.
// Threads: made on any thread, then used by one at a time; made and freed
// under engineSetUp(), which it takes itself.
class DictationDecoder final : public LiveDecoder {
public:
    // A decoder of its own with its copy of the model; null when the model
    // cannot be loaded. The model's files are read during the call only.
    static std::unique_ptr<DictationDecoder> create(const LanguageModel& model, const decoding::Search& search,
                                                    std::string& error);

    ~DictationDecoder() override;
    DictationDecoder(const DictationDecoder&) = delete;
    DictationDecoder& operator=(const DictationDecoder&) = delete;

    // 16 kHz mono samples. False when the engine fails.
    bool feed(const std::int16_t* samples, std::size_t count, std::string& error) override;

    // Starts live audio, before its samples are fed. Live audio cannot be
    // looked at ahead for its own mean: normalisation starts from that of
    // typical speech (cepstral_presets.h) when the model's front end is the
    // one it was measured through, else from the model's own. From there the
    // engine learns the speaker's mean and carries it from one utterance to
    // the next.
    bool beginLive(std::string& error);

    // Live audio has turned out narrow band (a telephone line, an 8-kHz
    // source): normalisation goes on from the mean of narrow-band speech,
    // when the model is the one that mean was measured through.
    void goOnFromNarrowBandMean() override;

    // The cepstral mean the next frames are normalised by.
    std::vector<float> cepstralMean() const;

    // Closes the utterance under way at the end of the audio. Audio fed
    // after it is decoded afresh, as the start of another utterance.
    bool endAudio(std::string& error) override;

    std::size_t utteranceSamples() const override { return utteranceSamples_; }
    bool cutUtterance(std::string& error) override;

    // The words of the utterances that are over.
    std::string transcript() const override;

    // The words so far, the best guess at the utterance under way included.
    std::string partialTranscript() const override;

private:
    explicit DictationDecoder(ps_decoder_s* engine);
    static ps_decoder_s* startEngine(const LanguageModel& model, const decoding::Search& search, std::string& error);
    bool startUtterance();
    bool decodeSamples(const std::int16_t* samples, std::size_t count);
    bool decodeLastFrame();
    bool searchFrames(float** frames, std::size_t count);
    bool endUtterance(std::string& error);
    bool restartFrom(const std::vector<float>& mean, std::string& error);

    ps_decoder_s* engine_;                // the engine's decoder, owned: freed with this one
    std::unique_ptr<FrontEnd> frontEnd_;  // made with the decoder, from its settings
    std::vector<float> cepstra_;          // the front end's output, a frame a row
    std::vector<float*> rows_;
    std::vector<float> modelMean_;
    bool started_ = false;
    bool inUtterance_ = false;
    std::size_t utteranceSamples_ = 0;
    std::vector<std::string> words_;
};

}  // namespace voxquill
