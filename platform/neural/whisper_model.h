#pragma once

#include "platform/neural/compute_pool.h"
#include "platform/neural/int8_matrix.h"
#include "platform/neural/weights_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voxquill::neural {

// The model's sizes, read from the shapes of its weights.
struct Dimensions {
    std::size_t melBands = 0;  // the front end's rows
    std::size_t width = 0;     // every hidden state's size
    std::size_t heads = 0;     // attention heads, each width / heads wide
    std::size_t encoderLayers = 0;
    std::size_t decoderLayers = 0;
    std::size_t vocabulary = 0;
    std::size_t audioPositions = 0;  // the encoder's longest output, 2 frames each
    std::size_t textPositions = 0;   // the decoder's longest token sequence
};

// y = x · weightᵀ + bias, the weight `outputs` rows of `inputs` half
// floats (half_floats.h reads them; they may be unaligned), in the model's
// weights file or its own storage, living as long as the model; and, for
// the layers' maps, the same weight quantized, which their products use.
struct Linear {
    std::size_t outputs = 0;
    std::size_t inputs = 0;
    const unsigned char* weight = nullptr;
    std::unique_ptr<Int8Matrix> quantized;  // null for the convolutions, which multiply floats
    std::vector<float> bias;                // empty when there is none
};

struct Norm {
    std::vector<float> gamma;
    std::vector<float> beta;
};

// A convolution of kernel 3 as a linear map of 3 neighbouring frames, its
// weight `outputs` rows of inputs × 3 values (input channel major).
struct Convolution {
    Linear map;
    std::size_t stride = 1;
};

struct EncoderLayer {
    Norm attentionNorm;
    Linear queryKeyValue;  // rows: queries, keys, values
    Linear attentionOut;
    Norm feedForwardNorm;
    Linear feedForwardIn;
    Linear feedForwardOut;
};

struct DecoderLayer {
    Norm selfNorm;
    Linear selfQueryKeyValue;
    Linear selfOut;
    Norm crossNorm;
    Linear crossQuery;
    Linear crossKeyValue;  // applied to the encoder's output: keys, then values
    Linear crossOut;
    Norm feedForwardNorm;
    Linear feedForwardIn;
    Linear feedForwardOut;
};

// Every weight of the model: the matrices as half floats, read in place
// from the mapped file when it stores them so (a file of another type has
// them converted once, at load), the layers' maps also quantized to 8-bit
// integers, and the rest as 32-bit floats.
// Owns: the weights file it keeps; lives as long as its owner keeps it.
// Threads: any; read-only once loaded.
struct WhisperModel {
    std::unique_ptr<WeightsFile> file;
    std::vector<std::vector<std::uint16_t>> convertedWeights;
    Dimensions dimensions;
    Convolution firstConvolution;
    Convolution secondConvolution;
    std::vector<float> audioPositions;  // audioPositions rows of width
    std::vector<EncoderLayer> encoderLayers;
    Norm encoderNorm;
    Linear tokenProjection;            // vocabulary × width, no bias; its rows embed the tokens too
    std::vector<float> textPositions;  // textPositions rows of width
    std::vector<DecoderLayer> decoderLayers;
    Norm decoderNorm;
};

// Loads the weights file `path` (float32, float16, bfloat16, or int8 with
// per-row scales; float16 is read without a copy), checking every weight's
// shape against the others. Null when the file cannot be read, or a weight
// is missing, of the wrong shape or of a type it cannot read; `error` is
// the program's out-of-resources line when descriptors or memory run out
// in opening the file or quantizing a weight.
// Fails: null, with `error` the reason alone; the caller words the line;
// throws std::bad_alloc when memory runs out elsewhere (failure.h).
// Owns: takes `path` and `pool` borrowed for the call; returns the caller's.
// Threads: the caller's thread only (the one that owns the pool), the work
// shared over the pool's.
std::unique_ptr<WhisperModel> loadWhisperModel(const std::string& path, ComputePool& pool, std::string& error);

}  // namespace voxquill::neural
