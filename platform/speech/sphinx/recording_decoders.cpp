/*
 * Builds the decoders for a recording's pieces. The maker returned creates a DictationDecoder with
 * the pace's first search. For each piece, a RecordingPieceDecoder asks the pace for a search,
 * replaces its decoder when the search differs, and runs the recording chain on a copy of the
 * audio. It then picks a warp, feeds the audio in chunks and takes the words. pace.start and
 * pace.finish bracket each piece that decodes in full.
 */
#include "platform/speech/sphinx/recording_decoders.h"

#include "platform/signal/signal_chain.h"
#include "platform/speech/sphinx/decoder_settings.h"
#include "platform/speech/sphinx/dictation_decoder.h"
#include "platform/speech/sphinx/piece_warp.h"

#include <algorithm>
#include <utility>

namespace voxquill {

namespace {

class RecordingPieceDecoder final : public PieceDecoder {
public:
    RecordingPieceDecoder(const LanguageModel& model, SearchPace& pace, const ModelGaussians* gaussians,
                          std::size_t search, std::unique_ptr<DictationDecoder> decoder)
        : model_(model), pace_(pace), gaussians_(gaussians), search_(search), decoder_(std::move(decoder)) {}

    bool decode(const Samples& piece, std::vector<std::string>& words, std::string& error) override {
        // The pace is given the piece's length in seconds.
        const SearchPace::Choice choice = pace_.start(static_cast<double>(piece.size()) / recognizerSampleRate);
        if (!useSearch(choice.search, error)) return false;
        // The chain works in place and `piece` is const, so it works on a copy; its result says
        // whether the audio was noisy.
        Samples audio = piece;
        const bool noisy = runRecordingChain(audio);
        const std::size_t warp =
            gaussians_ != nullptr ? pieceWarp(*decoder_, *gaussians_, audio, noisy) : decoding::unwarpedIndex;
        if (!decoder_->useWarp(warp, error)) return false;
        if (!decoder_->beginPiece(audio.data(), audio.size(), error)) return false;
        // With chunks of 1000, a piece of 2500 samples is fed as 1000, 1000 and 500.
        for (std::size_t at = 0; at < audio.size(); at += decoding::recordingFeedSamples) {
            const std::size_t count = std::min(decoding::recordingFeedSamples, audio.size() - at);
            if (!decoder_->feed(audio.data() + at, count, error)) return false;
        }
        if (!decoder_->endAudio(error)) return false;
        words = decoder_->takeWords();
        // Reached only when every step succeeded, so the pace hears only of pieces decoded in
        // full.
        pace_.finish(choice);
        return true;
    }

private:
    // The engine's search is fixed when its decoder is made: another search
    // takes another decoder, the old one freed first.
    bool useSearch(std::size_t search, std::string& error) {
        if (search == search_) return true;
        decoder_.reset();
        decoder_ = DictationDecoder::create(model_, decoding::recordingSearches[search], error);
        if (!decoder_) return false;
        // search_ changes only once a decoder for the new search exists.
        search_ = search;
        return true;
    }

    const LanguageModel& model_;
    SearchPace& pace_;
    const ModelGaussians* gaussians_;
    std::size_t search_;
    std::unique_ptr<DictationDecoder> decoder_;
};

}  // namespace

PieceDecoderMaker recordingDecoders(const LanguageModel& model, SearchPace& pace, const ModelGaussians* gaussians) {
    // The model and the pace are captured by reference and must outlive the maker; the Gaussians
    // pointer is copied.
    return [&model, &pace, gaussians](std::string& error) -> std::unique_ptr<PieceDecoder> {
        // The pace's choice may change before the first piece: keep the one made.
        const std::size_t search = pace.searchToMakeFirst();
        std::unique_ptr<DictationDecoder> decoder =
            DictationDecoder::create(model, decoding::recordingSearches[search], error);
        // create has already filled `error`.
        if (!decoder) return nullptr;
        return std::make_unique<RecordingPieceDecoder>(model, pace, gaussians, search, std::move(decoder));
    };
}

}  // namespace voxquill
