#pragma once

#include "platform/audio/samples.h"
#include "platform/speech/live_audio_request.h"

#include <cstddef>
#include <cstdint>

// The tuned numbers of decoding, measured as bench/NOTES.md tells; those of
// the signal before the engine are in platform/signal/signal_settings.h.
// Constants: any thread.

namespace voxquill::decoding {

// One way of searching: how wide, and which of the engine's second passes.
struct Search {
    int hmmsPerFrame;  // active HMMs a frame (the engine's default is 30000)
    bool flatPass;     // the second, flat-lexicon pass over each utterance
    bool bestPath;     // the best path through the lattice of each utterance
};

// Live dictation: short sessions lost words below 5000 HMMs, which still
// keeps the text up with the speaker. Each utterance's words, once it ends,
// come from the best path through its lattice (cheap: 4.5 points fewer errors
// on the accuracy harness), while partials show the first pass. Not the flat
// pass: it rescans the whole utterance when it ends, so the closing line
// came up to 0.7 s after the writer's close, for under a point more.
inline constexpr Search liveSearch{5000, false, true};

// The engine's penalty for each word it takes: on real recorded speech its
// default (0.65) took more words than were said; 0.2 gave fewer errors in
// every group of real speech, at no cost in time. Lower language weights
// gained more on real speech but lost words in white noise and cost a third
// more time (bench/NOTES.md 15.5). As the engine reads it (-wip).
inline constexpr const char* wordInsertionPenalty = "0.2";

// An utterance's words keep those of its best path through at least this
// share of its lattice: on real recordings the words below it were more
// often noise and breaths taken for words than words said (bench/NOTES.md
// 15.3). A search without a lattice keeps every word.
inline constexpr double leastWordPosterior = 0.05;

// How far live decoding may fall behind the audio before the writer's
// appends wait for it. Two seconds keeps the wait for the final result after
// the end of the input well inside the settle delay, and is more than the
// model takes to load, so a writer at real time does not wait.
inline constexpr std::size_t mostSecondsBehind = 2;
inline constexpr std::size_t mostSamplesBehind = mostSecondsBehind * recognizerSampleRate;

// Live audio is decoded in blocks of one size, however the pipe's reads cut
// it, so that every decision taken block by block (the gain, the band, where
// an utterance ends, when the engine takes a new cepstral mean) falls on the
// same samples whatever the writer's pace, and the same audio gives the same
// words. 128 ms: a writer at real time hands over two blocks at a time, so
// none of its audio waits for a block to fill; and where the decoder cuts
// utterances depends on how often it is asked whether speech goes on.
inline constexpr std::size_t liveBlockSamples = 2048;

// The engine keeps all of an utterance (its lattice, its back-pointers)
// until the utterance ends, and speech that never pauses (babble, a
// television in the room) never ends one: live decoding ends the utterance
// itself after this much speech, and the words so far become a final
// result. Memory: bench/NOTES.md 18.3.
inline constexpr std::size_t longestLiveUtteranceSeconds = 10;
inline constexpr std::size_t longestLiveUtteranceSamples = longestLiveUtteranceSeconds * recognizerSampleRate;

// Live decoding keeps up with the audio while what it has still to decode
// of what it took is at most what one read of a writer at real time brings
// (256 ms): then the text is asked for after every block, which costs
// little (bench/NOTES.md 18).
inline constexpr std::size_t keepingUpSamples = pumpChunkBytes / sizeof(std::int16_t);

// While live decoding falls behind the audio, a partial result at most once
// a second of audio decoded, so a burst is not answered with a partial for
// every buffer of it, and the text seen so far still keeps up.
inline constexpr std::size_t samplesBetweenPartials = recognizerSampleRate;

// Address space held back while a decoder is made and given back should the
// engine run out of memory, so that the failure can still be reported: the
// half-made decoder's memory is never freed.
inline constexpr std::size_t bytesKeptForFailing = 4 * 1024 * 1024;

// Held back for the rest of the program (the pump, the result's delivery,
// the closing line) should the engine take all the memory there is: under
// a tight `ulimit -v`, live mode aborted now and then without it.
inline constexpr std::size_t bytesHeldForTheProgram = 8 * 1024 * 1024;

}  // namespace voxquill::decoding
