/*
 * Decodes a whole audio file into a transcript against a time budget. It opens the reader, picks a
 * worker count from the cores, memory and address space left, and paces the search so that a
 * planned share of the deadline covers the file's duration. A counting reader feeds
 * decodeInPieces, whose recording decoders use the model's Gaussians when they load, and the words
 * gathered become the transcript.
 */
#include "platform/speech/sphinx/file_decoding.h"

#include "platform/audio/audio_file_reader.h"
#include "platform/speech/piecewise_decoding.h"
#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/model_gaussians.h"
#include "platform/speech/sphinx/recording_decoders.h"
#include "platform/speech/sphinx/search_pace.h"
#include "platform/system/machine.h"
#include "platform/text/failure.h"
#include "platform/text/transcript_text.h"

namespace voxquill {

bool decodeFile(const std::string& path, const LanguageModel& model, double deadlineSeconds, std::string& transcript,
                std::string& error) {
    const std::unique_ptr<AudioFileReader> opened = AudioFileReader::open(path, error);
    if (!opened) return false;
    AudioFileReader& reader = *opened;
    const unsigned workers = affordableWorkers(usableCores(), availableMemoryBytes(), addressSpaceLeftBytes());
    const SteadyClock clock;
    SearchPace pace(clock, {deadlineSeconds * decoding::plannedShareOfDeadline, workers, reader.durationSeconds()});
    // A short recording through a pipe has ended before its one piece is
    // decoded, so it gets the search it would get from a file.
    std::size_t samplesRead = 0;
    const SampleReader read = [&reader, &pace, &samplesRead](Samples& samples, std::string& readError) {
        if (!reader.read(samples, readError)) return false;
        samplesRead += samples.size();
        // An empty read marks the end of the stream: the samples counted so far, divided by the
        // sample rate, give the real duration in seconds, which the pace learns only then.
        if (samples.empty()) pace.streamEnded(static_cast<double>(samplesRead) / recognizerSampleRate);
        return true;
    };
    // Without the model's Gaussians, every piece is decoded unwarped.
    const std::optional<ModelGaussians> gaussians = loadModelGaussians(model.acousticModel);
    std::vector<std::string> words;
    // The piece length and the span searched for a pause are set in seconds and scaled here to
    // samples.
    const PiecewiseSettings settings{decoding::pieceSeconds * recognizerSampleRate,
                                     decoding::pauseSearchSeconds * recognizerSampleRate, workers};
    if (!decodeInPieces(read, recordingDecoders(model, pace, gaussians ? &*gaussians : nullptr), settings, words,
                        error))
        return false;
    transcript = transcriptOf(words);
    return true;
}

}  // namespace voxquill
