/*
 * Transcribes a recorded file with a Whisper model. It opens the file, loads the model, vocabulary
 * and config, and then reads the audio block by block. Each block goes to a pause splitter, and
 * each piece is transcribed as soon as it is cut, with the texts joined by spaces. A SearchPlan
 * started before the file is opened is told each piece's length and the time spent, so loading
 * counts against the deadline and later pieces may fall to greedy search.
 */
#include "platform/speech/whisper/whisper_file_decoding.h"

#include "platform/speech/whisper/search_plan.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/audio/pause_splitter.h"
#include "platform/neural/compute_pool.h"
#include "platform/neural/logit_rules.h"
#include "platform/neural/model_config.h"
#include "platform/neural/neural_settings.h"
#include "platform/neural/whisper_model.h"
#include "platform/neural/window_transcriber.h"
#include "platform/system/machine.h"
#include "platform/text/messages.h"

#include <algorithm>

namespace voxquill {

namespace {

constexpr const char* fallbackLanguage = "en";

struct LoadedModel {
    std::unique_ptr<neural::WhisperModel> model;
    std::unique_ptr<neural::Vocabulary> vocabulary;
    neural::ModelConfig config;
    // Stays 0 when neither the requested language nor the fallback is in the vocabulary.
    neural::TokenId language = 0;
};

// Loads every file of the model; on failure `error` is the user's line:
// running out of memory is said as such, anything else as a model that
// cannot be loaded.
bool loadModel(const WhisperRequest& request, neural::ComputePool& pool, LoadedModel& loaded, std::string& error) {
    // When the address space left cannot be measured, the check is skipped.
    const std::optional<std::uint64_t> left = addressSpaceLeftBytes();
    if (left && *left < neural::settings::addressSpaceNeeded) {
        // Too little address space is reported with the same line as running out of memory.
        error = messages::noRecognitionThread;
        return false;
    }
    const std::string& folder = request.folder.path;
    std::string reason;
    loaded.model = neural::loadWhisperModel(folder + "/model.bin", pool, reason);
    // The vocabulary is loaded only after the model, so `reason` holds the first failure.
    if (loaded.model) loaded.vocabulary = neural::Vocabulary::load(folder, reason);
    const bool usable = loaded.vocabulary && neural::loadModelConfig(folder, loaded.config, reason) &&
                        loaded.model->dimensions.vocabulary == loaded.vocabulary->size();
    if (!usable) {
        // Only an out-of-memory reason passes through; any other failure becomes cannotLoadModel
        // followed by the folder's name.
        error = reason == messages::noRecognitionThread ? reason : messages::cannotLoadModel + request.folder.name;
        return false;
    }
    const auto language = loaded.vocabulary->language(request.languageCode);
    // The requested language is used first, then "en", then token 0.
    loaded.language = language ? *language : loaded.vocabulary->language(fallbackLanguage).value_or(0);
    return true;
}

std::vector<float> asFloats(const Samples& piece) {
    std::vector<float> audio(piece.size());
    std::transform(piece.begin(), piece.end(), audio.begin(), levelOf);
    return audio;
}

// Appends the piece's text, without the blanks around it, to the
// transcript, a space between pieces.
void transcribePiece(neural::WindowTranscriber& transcriber, neural::TokenId language, SearchPlan& plan,
                     const Samples& piece, std::string& transcript) {
    // An empty piece leaves both the plan and the transcript untouched.
    if (piece.empty()) return;
    const std::string text = transcriber.transcribe(asFloats(piece), language, plan.beamWidth());
    // The plan is updated after the piece, so the time it took counts towards the pace.
    plan.pieceDone(static_cast<double>(piece.size()) / recognizerSampleRate, SearchPlan::Clock::now());
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return;
    if (!transcript.empty()) transcript += ' ';
    // Trims the blanks: " hello world\n" gives first = 1 and last = 11, so 11 characters, "hello
    // world".
    transcript += text.substr(first, text.find_last_not_of(" \t\n") + 1 - first);
}

}  // namespace

bool transcribeRecording(const std::string& path, const WhisperRequest& request, std::string& transcript,
                         std::string& error) {
    // Taken before the file is opened so that opening and loading count as time spent.
    const auto started = SearchPlan::Clock::now();
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, error);
    if (!reader) return false;
    // An unknown duration leaves the plan on beam search throughout.
    SearchPlan plan(started, request.deadline, reader->durationSeconds());
    neural::ComputePool pool(usableCores());
    LoadedModel loaded;
    if (!loadModel(request, pool, loaded, error)) return false;
    const neural::LogitRules rules(*loaded.vocabulary, loaded.config);
    neural::WindowTranscriber transcriber(*loaded.model, *loaded.vocabulary, rules, pool);
    // The seconds and milliseconds settings become sample counts at the recognizer's rate.
    PauseSplitter splitter(neural::settings::pieceSeconds * recognizerSampleRate,
                           neural::settings::pauseSearchSeconds * recognizerSampleRate,
                           neural::settings::pauseMilliseconds * recognizerSampleRate / 1000);
    // Cleared only after loading succeeds; a failure earlier leaves the transcript as the caller
    // passed it.
    transcript.clear();
    std::vector<Samples> pieces;
    Samples samples;
    for (;;) {
        // A read error returns with the text transcribed so far still in the transcript.
        if (!reader->read(samples, error)) return false;
        // An empty read marks the end of the file.
        if (samples.empty()) break;
        splitter.append(samples.data(), samples.size(), pieces);
        for (const Samples& piece : pieces) transcribePiece(transcriber, loaded.language, plan, piece, transcript);
        // append adds to `pieces`, so it is emptied after each block to avoid transcribing pieces
        // twice.
        pieces.clear();
    }
    // The audio after the last pause is transcribed last; if there is none, nothing is added.
    transcribePiece(transcriber, loaded.language, plan, splitter.rest(), transcript);
    // A piece may begin mid-sentence, in lower case; the transcript begins
    // with a capital, as its users have always had it.
    if (!transcript.empty() && transcript[0] >= 'a' && transcript[0] <= 'z')
        transcript[0] = static_cast<char>(transcript[0] - 'a' + 'A');
    return true;
}

}  // namespace voxquill
