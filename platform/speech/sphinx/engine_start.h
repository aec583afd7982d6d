#pragma once

#include <mutex>
#include <string>

struct ps_decoder_s;

namespace voxquill {

// The engine's settings for one decoder, as its command line spells them.
struct EngineArguments {
    const char* acousticModel;  // -hmm
    const char* languageModel;  // -lm
    const char* dictionary;     // -dict
    const char* flatPass;       // -fwdflat: "yes" or "no"
    const char* bestPath;       // -bestpath: "yes" or "no"
    const char* hmmsPerFrame;   // -maxhmmpf
};

// The engine writes a failed allocation straight to the C library's
// standard error: that stream goes nowhere from now on. This program writes
// its own lines to the descriptor itself.
// Fails: never; without a stream of its own, standard error stays as it is.
// Owns: the stream it puts in place, open for the rest of the process.
// Threads: start-up only, on the main thread, before any other thread
// starts.
void quietEngineStreams();

// Setting up a decoder or a front end writes process-wide state of the
// engine's (its log and error state, the tables of its front end's warp):
// they are made one at a time, under this lock.
// Fails: never.
// Owns: the lock lives as long as the process.
// Threads: any.
std::mutex& engineSetUp();

// The engine's log goes nowhere from now on: this program's streams carry
// only its own output.
// Fails: never.
// Threads: any, under engineSetUp().
void quietEngineLog();

// Makes a decoder with `arguments` as cmd_ln_init and ps_init do, except that where the
// engine would end the process on a fatal error (a model file it cannot
// open, for want of a descriptor), the call returns null instead, and so it
// does on a failed allocation when `aloneInEngine`: the engine's jump on a
// failed allocation is process-wide, so it is only set while no other
// thread can be inside the engine. `error` is then the out-of-resources
// line when memory or descriptors ran out, else that the model named
// `modelName` cannot be loaded. Needs the log quietened first.
// Fails: null, with `error` the user's line.
// Owns: takes its arguments borrowed for the call; the decoder is the
// caller's (ps_free).
// Threads: any, under engineSetUp().
ps_decoder_s* startDecoder(const EngineArguments& arguments, bool aloneInEngine, const std::string& modelName,
                           std::string& error);

}  // namespace voxquill
