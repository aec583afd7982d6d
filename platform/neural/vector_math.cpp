/*
 * Elementwise exp, GELU and softmax, 8-bit row quantization, and two small-batch kernels: a
 * product of a few input rows with many weight rows, and a weighted sum of many vectors for a few
 * coefficient rows. Each runs on AVX-512, AVX2 or a scalar/SSE2 path. Every public entry consults
 * widestVectors() on each call and hands the arrays to the matching private kernel. The vector
 * kernels work through whole 16-, 8- or 4-lane blocks and finish the remainder with a scalar loop.
 * The two batch kernels go through withRowCount, so the row count becomes a template argument and
 * each row's accumulators are a fixed-size array. No state is kept between calls.
 */
#include "platform/neural/vector_math.h"

#include "platform/neural/half_floats.h"
#include "platform/neural/processor_features.h"

#include <immintrin.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

extern "C" {
// glibc's vector math library (libmvec), by its vector-ABI names; each
// takes and gives vectors of the instruction set it is named for.
__m128 _ZGVbN4v_expf(__m128);
__m128 _ZGVbN4v_erff(__m128);
// The target attribute lets these declarations name __m256 and __m512 outside a wider-compiled
// unit; they may only be called from code on the matching path.
__attribute__((target("avx2,fma"))) __m256 _ZGVdN8v_expf(__m256);
__attribute__((target("avx2,fma"))) __m256 _ZGVdN8v_erff(__m256);
__attribute__((target("avx512f"))) __m512 _ZGVeN16v_expf(__m512);
__attribute__((target("avx512f"))) __m512 _ZGVeN16v_erff(__m512);
}

namespace voxquill::neural {

namespace {

// 1/√2, so erf(x/√2) becomes one multiply per value.
constexpr float inverseRootTwo = 0.70710678118654752f;

// The values past the last whole vector, one at a time.
void expTail(float* values, std::size_t from, std::size_t count) {
    // Scalar std::exp, so for count 37 on the 16-lane path, values 32 to 36 come out of this loop.
    for (std::size_t i = from; i < count; ++i) values[i] = std::exp(values[i]);
}

// Same formula as the vector kernels, so the tail agrees with the whole-vector part up to the two
// libraries' rounding.
void geluTail(float* values, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < count; ++i)
        values[i] = 0.5f * values[i] * (1.0f + std::erf(values[i] * inverseRootTwo));
}

__attribute__((target("avx512f"))) void expAvx512(float* values, std::size_t count) {
    std::size_t i = 0;
    // `i + 16 <= count` rather than `i < count - 16` keeps count below 16 from wrapping; count 0
    // skips straight to an empty tail.
    for (; i + 16 <= count; i += 16) _mm512_storeu_ps(values + i, _ZGVeN16v_expf(_mm512_loadu_ps(values + i)));
    expTail(values, i, count);
}

__attribute__((target("avx2,fma"))) void expAvx2(float* values, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(values + i, _ZGVdN8v_expf(_mm256_loadu_ps(values + i)));
    expTail(values, i, count);
}

// No target attribute: SSE2 is part of the x86-64 baseline, so this path is always available.
void expSse2(float* values, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(values + i, _ZGVbN4v_expf(_mm_loadu_ps(values + i)));
    expTail(values, i, count);
}

__attribute__((target("avx512f"))) void geluAvx512(float* values, std::size_t count) {
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 scale = _mm512_set1_ps(inverseRootTwo);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 x = _mm512_loadu_ps(values + i);
        // The multiply by 1/√2 happens before erf, matching the scalar formula's order.
        const __m512 erf = _ZGVeN16v_erff(_mm512_mul_ps(x, scale));
        _mm512_storeu_ps(values + i, _mm512_mul_ps(_mm512_mul_ps(half, x), _mm512_add_ps(one, erf)));
    }
    geluTail(values, i, count);
}

__attribute__((target("avx2,fma"))) void geluAvx2(float* values, std::size_t count) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(inverseRootTwo);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(values + i);
        const __m256 erf = _ZGVdN8v_erff(_mm256_mul_ps(x, scale));
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_mul_ps(half, x), _mm256_add_ps(one, erf)));
    }
    geluTail(values, i, count);
}

void geluSse2(float* values, std::size_t count) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(inverseRootTwo);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(values + i);
        const __m128 erf = _ZGVbN4v_erff(_mm_mul_ps(x, scale));
        _mm_storeu_ps(values + i, _mm_mul_ps(_mm_mul_ps(half, x), _mm_add_ps(one, erf)));
    }
    geluTail(values, i, count);
}

// The softmax's other steps than exp: the largest value first, then the
// sum of the exps, each on the widest vectors.
__attribute__((target("avx512f"))) float largestAvx512(const float* values, std::size_t count) {
    // Starting at -infinity means any real lane replaces it, and a row shorter than 16 leaves all
    // lanes at -infinity for the tail loop to overwrite.
    __m512 most = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) most = _mm512_mask_max_ps(most, 0xffff, most, _mm512_loadu_ps(values + i));
    // _mm512_store_ps needs a 64-byte-aligned target; the unaligned store is not needed here.
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, most);
    // Reduces the 16 lane maxima to one before folding in the tail values.
    float largest = *std::max_element(lanes, lanes + 16);
    for (; i < count; ++i) largest = std::max(largest, values[i]);
    return largest;
}

// Subtracting the row's largest value makes every exponent at most 0, so each exp is at most 1 and
// the sum cannot overflow; exps are written back so the caller only has to scale.
__attribute__((target("avx512f"))) float shiftExpSumAvx512(float* values, std::size_t count, float shift) {
    const __m512 by = _mm512_set1_ps(shift);
    __m512 sum = _mm512_setzero_ps();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 e = _ZGVeN16v_expf(_mm512_sub_ps(_mm512_loadu_ps(values + i), by));
        _mm512_storeu_ps(values + i, e);
        sum = _mm512_add_ps(sum, e);
    }
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, sum);
    // The vector lanes are summed first and the tail added after, so the order of addition differs
    // from a plain left-to-right sum.
    float total = 0;
    for (float lane : lanes) total += lane;
    for (; i < count; ++i) {
        values[i] = std::exp(values[i] - shift);
        total += values[i];
    }
    return total;
}

// Multiplies by the reciprocal computed once, instead of dividing each value.
__attribute__((target("avx512f"))) void scaleAvx512(float* values, std::size_t count, float factor) {
    const __m512 by = _mm512_set1_ps(factor);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) _mm512_storeu_ps(values + i, _mm512_mul_ps(_mm512_loadu_ps(values + i), by));
    for (; i < count; ++i) values[i] *= factor;
}

void softmaxPlain(float* values, std::size_t count) {
    // Shifting by the largest value keeps the exponents at or below 0, as in the AVX-512 path.
    const float largest = *std::max_element(values, values + count);
    for (std::size_t i = 0; i < count; ++i) values[i] -= largest;
    // Goes through the public dispatcher, so the AVX2 path still gets the 8-lane exp for this
    // step.
    expInPlace(values, count);
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += values[i];
    for (std::size_t i = 0; i < count; ++i) values[i] /= sum;
}

float startOf(const BatchProduct& product, std::size_t n) {
    // A null bias adds nothing, so one kernel serves layers with and without a bias.
    return product.bias != nullptr ? product.bias[n] : 0.0f;
}

// The sum of a vector's lanes. (GCC 12 warns of an unset vector inside its
// own reduction and the unmasked shuffles; the masked ones name their
// source.)
__attribute__((target("avx512f"))) float sumOf(__m512 lanes) {
    constexpr __mmask16 all = 0xffff;
    // The four steps swap 256-bit halves, then 128-bit quarters, then 64-bit pairs, then
    // neighbouring floats, adding each time, so every lane ends holding the total and lane 0 is
    // read.
    __m512 sums = _mm512_add_ps(lanes, _mm512_mask_shuffle_f32x4(lanes, all, lanes, lanes, 0x4e));
    sums = _mm512_add_ps(sums, _mm512_mask_shuffle_f32x4(sums, all, sums, sums, 0xb1));
    sums = _mm512_add_ps(sums, _mm512_mask_permute_ps(sums, all, sums, 0x4e));
    sums = _mm512_add_ps(sums, _mm512_mask_permute_ps(sums, all, sums, 0xb1));
    return _mm512_cvtss_f32(sums);
}

__attribute__((target("avx2,fma"))) float sumOf(__m256 lanes) {
    // Adds the high 128 bits onto the low, then the upper pair onto the lower pair, then lane 1
    // onto lane 0.
    const __m128 pairs = _mm_add_ps(_mm256_castps256_ps128(lanes), _mm256_extractf128_ps(lanes, 1));
    const __m128 twos = _mm_add_ps(pairs, _mm_movehl_ps(pairs, pairs));
    return _mm_cvtss_f32(_mm_add_ss(twos, _mm_shuffle_ps(twos, twos, 1)));
}

// Rows known at compile time, so the accumulators stay in registers.
template <std::size_t Rows>
__attribute__((target("avx512f"))) void batchAvx512(const BatchProduct& p, std::size_t first, std::size_t last) {
    for (std::size_t n = first; n < last; ++n) {
        // Each output column n reads weight row n; it is loaded once per k block and used for all
        // Rows input rows.
        const float* w = p.weight + n * p.weightStride;
        __m512 sums[Rows];
        for (auto& sum : sums) sum = _mm512_setzero_ps();
        std::size_t k = 0;
        for (; k + 16 <= p.inputs; k += 16) {
            const __m512 wv = _mm512_loadu_ps(w + k);
            for (std::size_t m = 0; m < Rows; ++m)
                sums[m] = _mm512_fmadd_ps(_mm512_loadu_ps(p.in + m * p.inStride + k), wv, sums[m]);
        }
        for (std::size_t m = 0; m < Rows; ++m) {
            float total = sumOf(sums[m]);
            // The inputs past the last whole 16 are added in scalar after the lane reduction.
            for (std::size_t tail = k; tail < p.inputs; ++tail)
                total += p.in[m * p.inStride + tail] * w[tail];
            // scale multiplies the dot product before the bias is added, so the bias is never
            // scaled.
            p.out[m * p.outStride + n] = p.scale * total + startOf(p, n);
        }
    }
}

template <std::size_t Rows>
__attribute__((target("avx2,fma,f16c"))) void batchAvx2(const BatchProduct& p, std::size_t first, std::size_t last) {
    for (std::size_t n = first; n < last; ++n) {
        const float* w = p.weight + n * p.weightStride;
        __m256 sums[Rows];
        for (auto& sum : sums) sum = _mm256_setzero_ps();
        std::size_t k = 0;
        for (; k + 8 <= p.inputs; k += 8) {
            const __m256 wv = _mm256_loadu_ps(w + k);
            for (std::size_t m = 0; m < Rows; ++m)
                sums[m] = _mm256_fmadd_ps(_mm256_loadu_ps(p.in + m * p.inStride + k), wv, sums[m]);
        }
        for (std::size_t m = 0; m < Rows; ++m) {
            float total = sumOf(sums[m]);
            for (std::size_t tail = k; tail < p.inputs; ++tail)
                total += p.in[m * p.inStride + tail] * w[tail];
            p.out[m * p.outStride + n] = p.scale * total + startOf(p, n);
        }
    }
}

// Takes p.rows at run time, so the SSE2 path ignores the Rows template argument.
void batchPlain(const BatchProduct& p, std::size_t first, std::size_t last) {
    for (std::size_t n = first; n < last; ++n) {
        const float* w = p.weight + n * p.weightStride;
        for (std::size_t m = 0; m < p.rows; ++m) {
            float total = 0;
            for (std::size_t k = 0; k < p.inputs; ++k) total += p.in[m * p.inStride + k] * w[k];
            p.out[m * p.outStride + n] = p.scale * total + startOf(p, n);
        }
    }
}

template <std::size_t Rows>
void batchWidest(const BatchProduct& p, std::size_t first, std::size_t last) {
    // An AVX2 processor without F16C is not distinguished here; batchAvx2 carries the f16c target
    // only because it shares the attribute set with the combine kernels.
    switch (widestVectors()) {
        case Vectors::avx512:
            return batchAvx512<Rows>(p, first, last);
        case Vectors::avx2:
            return batchAvx2<Rows>(p, first, last);
        case Vectors::sse2:
            return batchPlain(p, first, last);
    }
}

// Calls `call` with the row count `rows` (1 to mostBatchRows; more is
// taken as mostBatchRows) as a compile-time constant, so the kernels keep
// a row's sums in registers.
template <typename Call>
void withRowCount(std::size_t rows, Call&& call) {
    // Each case instantiates the kernels for that exact count; counts above 7 fall to the default.
    switch (rows) {
        case 1:
            return call(std::integral_constant<std::size_t, 1>{});
        case 2:
            return call(std::integral_constant<std::size_t, 2>{});
        case 3:
            return call(std::integral_constant<std::size_t, 3>{});
        case 4:
            return call(std::integral_constant<std::size_t, 4>{});
        case 5:
            return call(std::integral_constant<std::size_t, 5>{});
        case 6:
            return call(std::integral_constant<std::size_t, 6>{});
        case 7:
            return call(std::integral_constant<std::size_t, 7>{});
        default:
            return call(std::integral_constant<std::size_t, mostBatchRows>{});
    }
}


// Element i of vector j, one at a time.
float vectorValue(const RowCombination& c, std::size_t j, std::size_t i) {
    // at counts elements, so the half-float path multiplies by halfBytes to get a byte offset.
    const std::size_t at = j * c.vectorStride + i;
    if (c.halfVectors == nullptr) return c.vectors[at];
    std::uint16_t half = 0;
    // memcpy reads the two bytes from any alignment, which the header allows for halfVectors.
    std::memcpy(&half, c.halfVectors + at * halfBytes, sizeof half);
    return halfToFloat(half);
}

template <bool Halves>
__attribute__((target("avx512f"))) __m512 vector16(const RowCombination& c, std::size_t j, std::size_t i) {
    const std::size_t at = j * c.vectorStride + i;
    // Chosen at compile time, so the inner loops carry no per-element branch on the storage
    // format.
    if constexpr (Halves)
        return widenHalves16(c.halfVectors + at * halfBytes);
    else
        return _mm512_loadu_ps(c.vectors + at);
}

template <bool Halves>
__attribute__((target("avx2,fma,f16c"))) __m256 vector8(const RowCombination& c, std::size_t j, std::size_t i) {
    const std::size_t at = j * c.vectorStride + i;
    if constexpr (Halves)
        return widenHalves8(c.halfVectors + at * halfBytes);
    else
        return _mm256_loadu_ps(c.vectors + at);
}

// Out rows [firstRow, firstRow + Rows), cleared for the sums.
template <std::size_t Rows>
void clearedRows(const RowCombination& c, std::size_t firstRow, float* (&out)[Rows]) {
    for (std::size_t m = 0; m < Rows; ++m) {
        out[m] = c.out + (firstRow + m) * c.outStride;
        // The AVX2 and plain kernels accumulate into out in memory, so it must start at zero; the
        // AVX-512 kernel stores whole sums instead and does not call this.
        std::fill_n(out[m], c.width, 0.0f);
    }
}

// Rows [firstRow, firstRow + Rows), 32 columns at a time: their sums stay
// in registers while every vector adds its 32 values in turn with each
// row's coefficient, and are stored once. (Adding each vector into the
// whole out rows in memory stored every row once for each vector: with a
// step's 5 hypotheses over 1500 keys that was a third of a decoding step.)
// The columns past the last 32 go 16 at a time, then one at a time; every
// column's sum is taken in the vectors' order, as the other kernels take it.
template <std::size_t Rows, std::size_t Blocks, bool Halves>
__attribute__((target("avx512f"))) void combineColumnsAvx512(const RowCombination& c, std::size_t firstRow,
                                                              std::size_t column) {
    // Points at row firstRow's coefficients; row m of the block is then m coefficient strides
    // further on.
    const float* coefficients = c.coefficients + firstRow * c.coefficientStride;
    __m512 sums[Rows][Blocks];
    for (std::size_t m = 0; m < Rows; ++m)
        for (std::size_t b = 0; b < Blocks; ++b) sums[m][b] = _mm512_setzero_ps();
    for (std::size_t j = 0; j < c.count; ++j) {
        __m512 values[Blocks];
        // Each vector's Blocks × 16 values are loaded once and used for every row in the block.
        for (std::size_t b = 0; b < Blocks; ++b) values[b] = vector16<Halves>(c, j, column + 16 * b);
        for (std::size_t m = 0; m < Rows; ++m) {
            // scale is folded into the broadcast coefficient, so it costs one multiply per vector
            // per row rather than per value.
            const __m512 weight = _mm512_set1_ps(c.scale * coefficients[m * c.coefficientStride + j]);
            for (std::size_t b = 0; b < Blocks; ++b) sums[m][b] = _mm512_fmadd_ps(weight, values[b], sums[m][b]);
        }
    }
    // Each output value is written exactly once, after all count vectors have been added.
    for (std::size_t m = 0; m < Rows; ++m)
        for (std::size_t b = 0; b < Blocks; ++b)
            _mm512_storeu_ps(c.out + (firstRow + m) * c.outStride + column + 16 * b, sums[m][b]);
}

template <std::size_t Rows, bool Halves>
__attribute__((target("avx512f"))) void combineAvx512(const RowCombination& c, std::size_t firstRow) {
    std::size_t column = 0;
    // For width 120: three 32-column passes reach 96, one 16-column pass reaches 112, and the last
    // 8 columns go through the scalar loop.
    for (; column + 32 <= c.width; column += 32) combineColumnsAvx512<Rows, 2, Halves>(c, firstRow, column);
    for (; column + 16 <= c.width; column += 16) combineColumnsAvx512<Rows, 1, Halves>(c, firstRow, column);
    const float* coefficients = c.coefficients + firstRow * c.coefficientStride;
    for (; column < c.width; ++column) {
        for (std::size_t m = 0; m < Rows; ++m) {
            float sum = 0.0f;
            for (std::size_t j = 0; j < c.count; ++j)
                sum += c.scale * coefficients[m * c.coefficientStride + j] * vectorValue(c, j, column);
            c.out[(firstRow + m) * c.outStride + column] = sum;
        }
    }
}

template <std::size_t Rows, bool Halves>
__attribute__((target("avx2,fma,f16c"))) void combineAvx2(const RowCombination& c, std::size_t firstRow) {
    // For width 100 this is 96; columns 96 to 99 go through the scalar loop for each vector.
    const std::size_t whole = c.width / 8 * 8;
    float* out[Rows];
    clearedRows(c, firstRow, out);
    const float* coefficients = c.coefficients + firstRow * c.coefficientStride;
    for (std::size_t j = 0; j < c.count; ++j) {
        float scaled[Rows];
        // One multiply per row per vector, reused across all the width's values.
        for (std::size_t m = 0; m < Rows; ++m) scaled[m] = c.scale * coefficients[m * c.coefficientStride + j];
        for (std::size_t i = 0; i < whole; i += 8) {
            const __m256 v = vector8<Halves>(c, j, i);
            for (std::size_t m = 0; m < Rows; ++m)
                _mm256_storeu_ps(out[m] + i, _mm256_fmadd_ps(_mm256_set1_ps(scaled[m]), v, _mm256_loadu_ps(out[m] + i)));
        }
        for (std::size_t i = whole; i < c.width; ++i)
            for (std::size_t m = 0; m < Rows; ++m) out[m][i] += scaled[m] * vectorValue(c, j, i);
    }
}

// Handles any row range at once, so combineWidest passes Rows as a plain count.
void combinePlain(const RowCombination& c, std::size_t firstRow, std::size_t lastRow) {
    for (std::size_t m = firstRow; m < lastRow; ++m) {
        float* out = c.out + m * c.outStride;
        std::fill_n(out, c.width, 0.0f);
        for (std::size_t j = 0; j < c.count; ++j) {
            const float coefficient = c.scale * c.coefficients[m * c.coefficientStride + j];
            for (std::size_t i = 0; i < c.width; ++i) out[i] += coefficient * vectorValue(c, j, i);
        }
    }
}

template <std::size_t Rows>
void combineWidest(const RowCombination& c, std::size_t firstRow) {
    switch (widestVectors()) {
        case Vectors::avx512:
            // Halves is picked here at run time once per block, selecting which instantiation
            // runs.
            return c.halfVectors != nullptr ? combineAvx512<Rows, true>(c, firstRow)
                                            : combineAvx512<Rows, false>(c, firstRow);
        case Vectors::avx2:
            return c.halfVectors != nullptr ? combineAvx2<Rows, true>(c, firstRow)
                                            : combineAvx2<Rows, false>(c, firstRow);
        case Vectors::sse2:
            return combinePlain(c, firstRow, firstRow + Rows);
    }
}

// The largest int8 magnitude; -128 is never produced from a value inside the scaled range.
constexpr float largestInteger = 127.0f;

float scaleFor(float largest) {
    // For largest 2.54, scale is 50 and -1.0 becomes -50; a row of zeros gets scale 1, so the
    // returned factor is 1.
    return largest > 0 ? largestInteger / largest : 1.0f;
}

void quantizeTail(const float* values, std::size_t from, std::size_t count, float scale, std::int8_t* integers) {
    for (std::size_t i = from; i < count; ++i)
        integers[i] = static_cast<std::int8_t>(std::nearbyint(values[i] * scale));
}

float quantizePlain(const float* values, std::size_t count, std::int8_t* integers) {
    float largest = 0;
    for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, std::abs(values[i]));
    const float scale = scaleFor(largest);
    quantizeTail(values, 0, count, scale, integers);
    return 1.0f / scale;
}

__attribute__((target("avx512f"))) float quantizeAvx512(const float* values, std::size_t count,
                                                        std::int8_t* integers) {
    // Zero is a valid start because magnitudes are never negative; an all-zero row stays at 0 and
    // takes scale 1.
    __m512 most = _mm512_setzero_ps();
    std::size_t i = 0;
    constexpr __mmask16 all = 0xffff;  // the masked forms: see sumOf
    for (; i + 16 <= count; i += 16)
        most = _mm512_mask_max_ps(most, all, most, _mm512_abs_ps(_mm512_loadu_ps(values + i)));
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, most);
    float largest = *std::max_element(lanes, lanes + 16);
    for (std::size_t tail = i; tail < count; ++tail) largest = std::max(largest, std::abs(values[tail]));
    const float scale = scaleFor(largest);
    const __m512 by = _mm512_set1_ps(scale);
    for (i = 0; i + 16 <= count; i += 16) {
        const __m512i rounded =
            _mm512_mask_cvtps_epi32(_mm512_setzero_si512(), all, _mm512_mul_ps(_mm512_loadu_ps(values + i), by));
        // The conversion to bytes saturates, and 16 results fill exactly one 128-bit store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(integers + i),
                         _mm512_mask_cvtsepi32_epi8(_mm_setzero_si128(), all, rounded));
    }
    quantizeTail(values, i, count, scale, integers);
    return 1.0f / scale;
}

__attribute__((target("avx2,fma"))) __m256i roundedAvx2(const float* values, __m256 scale) {
    return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(values), scale));
}

__attribute__((target("avx2,fma"))) float quantizeAvx2(const float* values, std::size_t count, std::int8_t* integers) {
    // All bits but the sign bit, so the AND gives each value's magnitude.
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 most = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) most = _mm256_max_ps(most, _mm256_and_ps(magnitude, _mm256_loadu_ps(values + i)));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, most);
    float largest = *std::max_element(lanes, lanes + 8);
    for (std::size_t tail = i; tail < count; ++tail) largest = std::max(largest, std::abs(values[tail]));
    const float scale = scaleFor(largest);
    const __m256 by = _mm256_set1_ps(scale);
    // Packing interleaves the four vectors' halves; the permutation puts
    // them back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // 32 floats per step: four 8-lane conversions packed into one 32-byte store.
    for (i = 0; i + 32 <= count; i += 32) {
        // Both packs saturate, first to 16-bit then to 8-bit, working within each 128-bit lane.
        const __m256i low = _mm256_packs_epi32(roundedAvx2(values + i, by), roundedAvx2(values + i + 8, by));
        const __m256i high = _mm256_packs_epi32(roundedAvx2(values + i + 16, by), roundedAvx2(values + i + 24, by));
        // After packing, the 32-bit words hold a0-3, b0-3, c0-3, d0-3, a4-7, b4-7, c4-7, d4-7 for
        // the four input vectors a, b, c, d; gathering words 0, 4, 1, 5, 2, 6, 3, 7 restores a0-7,
        // b0-7, c0-7, d0-7.
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(integers + i), packed);
    }
    quantizeTail(values, i, count, scale, integers);
    return 1.0f / scale;
}

}  // namespace

float quantizeRow(const float* values, std::size_t count, std::int8_t* integers) {
    switch (widestVectors()) {
        case Vectors::avx512:
            return quantizeAvx512(values, count, integers);
        case Vectors::avx2:
            return quantizeAvx2(values, count, integers);
        case Vectors::sse2:
            return quantizePlain(values, count, integers);
    }
    // Reached only for a Vectors value outside the three cases.
    return quantizePlain(values, count, integers);
}

void expInPlace(float* values, std::size_t count) {
    switch (widestVectors()) {
        case Vectors::avx512:
            return expAvx512(values, count);
        case Vectors::avx2:
            return expAvx2(values, count);
        case Vectors::sse2:
            return expSse2(values, count);
    }
}

void softmaxInPlace(float* values, std::size_t count) {
    // Returning early keeps the max_element and largestAvx512 reads off an empty row.
    if (count == 0) return;
    // Only AVX-512 gets the fused kernels; AVX2 and SSE2 share the plain steps, whose exp still
    // dispatches.
    if (widestVectors() != Vectors::avx512) return softmaxPlain(values, count);
    const float largest = largestAvx512(values, count);
    // With every value at -infinity the shift would give -infinity minus -infinity, so such rows
    // are zeroed directly.
    if (largest == -std::numeric_limits<float>::infinity()) {
        std::fill(values, values + count, 0.0f);
        return;
    }
    // Exps and their sum come from one pass; one division yields the factor, and the second pass
    // only multiplies.
    scaleAvx512(values, count, 1.0f / shiftExpSumAvx512(values, count, largest));
}

void geluInPlace(float* values, std::size_t count) {
    switch (widestVectors()) {
        case Vectors::avx512:
            return geluAvx512(values, count);
        case Vectors::avx2:
            return geluAvx2(values, count);
        case Vectors::sse2:
            return geluSse2(values, count);
    }
}

void batchProduct(const BatchProduct& product, std::size_t first, std::size_t last) {
    // Each template instantiation gets its own row count; the lambda forwards the same first and
    // last.
    withRowCount(product.rows, [&](auto rows) { batchWidest<decltype(rows)::value>(product, first, last); });
}

void combineRows(const RowCombination& combination) {
    // Rows go in blocks of mostBatchRows; for 19 rows the blocks are 8, 8 and 3, the last taking
    // the 3-row instantiation.
    for (std::size_t row = 0; row < combination.rows; row += mostBatchRows)
        withRowCount(std::min(mostBatchRows, combination.rows - row),
                     [&](auto rows) { combineWidest<decltype(rows)::value>(combination, row); });
}

}  // namespace voxquill::neural
