#include "platform/neural/vector_math.h"

#include <immintrin.h>
#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
// glibc's vector math library (libmvec), by its vector-ABI names; each
// takes and gives vectors of the instruction set it is named for.
__m128 _ZGVbN4v_expf(__m128);
__m128 _ZGVbN4v_erff(__m128);
__attribute__((target("avx2,fma"))) __m256 _ZGVdN8v_expf(__m256);
__attribute__((target("avx2,fma"))) __m256 _ZGVdN8v_erff(__m256);
__attribute__((target("avx512f"))) __m512 _ZGVeN16v_expf(__m512);
__attribute__((target("avx512f"))) __m512 _ZGVeN16v_erff(__m512);
}

namespace voxquill::neural {

namespace {

enum class Vectors { sse2, avx2, avx512 };

Vectors widest() {
    static const Vectors found = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return Vectors::avx512;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Vectors::avx2;
        return Vectors::sse2;
    }();
    return found;
}

constexpr float inverseRootTwo = 0.70710678118654752f;

// The values past the last whole vector, one at a time.
void expTail(float* values, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < count; ++i) values[i] = std::exp(values[i]);
}

void geluTail(float* values, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < count; ++i)
        values[i] = 0.5f * values[i] * (1.0f + std::erf(values[i] * inverseRootTwo));
}

__attribute__((target("avx512f"))) void expAvx512(float* values, std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) _mm512_storeu_ps(values + i, _ZGVeN16v_expf(_mm512_loadu_ps(values + i)));
    expTail(values, i, count);
}

__attribute__((target("avx2,fma"))) void expAvx2(float* values, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(values + i, _ZGVdN8v_expf(_mm256_loadu_ps(values + i)));
    expTail(values, i, count);
}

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
    __m512 most = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) most = _mm512_mask_max_ps(most, 0xffff, most, _mm512_loadu_ps(values + i));
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, most);
    float largest = *std::max_element(lanes, lanes + 16);
    for (; i < count; ++i) largest = std::max(largest, values[i]);
    return largest;
}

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
    float total = 0;
    for (float lane : lanes) total += lane;
    for (; i < count; ++i) {
        values[i] = std::exp(values[i] - shift);
        total += values[i];
    }
    return total;
}

__attribute__((target("avx512f"))) void scaleAvx512(float* values, std::size_t count, float factor) {
    const __m512 by = _mm512_set1_ps(factor);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) _mm512_storeu_ps(values + i, _mm512_mul_ps(_mm512_loadu_ps(values + i), by));
    for (; i < count; ++i) values[i] *= factor;
}

void softmaxPlain(float* values, std::size_t count) {
    const float largest = *std::max_element(values, values + count);
    for (std::size_t i = 0; i < count; ++i) values[i] -= largest;
    expInPlace(values, count);
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += values[i];
    for (std::size_t i = 0; i < count; ++i) values[i] /= sum;
}

float startOf(const BatchProduct& product, std::size_t n) {
    return product.bias != nullptr ? product.bias[n] : 0.0f;
}

// Rows known at compile time, so the accumulators stay in registers.
template <std::size_t Rows>
__attribute__((target("avx512f"))) void batchAvx512(const BatchProduct& p, std::size_t first, std::size_t last) {
    for (std::size_t n = first; n < last; ++n) {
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
            alignas(64) float lanes[16];
            _mm512_store_ps(lanes, sums[m]);
            float total = 0;
            for (float lane : lanes) total += lane;
            for (std::size_t tail = k; tail < p.inputs; ++tail) total += p.in[m * p.inStride + tail] * w[tail];
            p.out[m * p.outStride + n] = p.scale * total + startOf(p, n);
        }
    }
}

template <std::size_t Rows>
__attribute__((target("avx2,fma"))) void batchAvx2(const BatchProduct& p, std::size_t first, std::size_t last) {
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
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, sums[m]);
            float total = 0;
            for (float lane : lanes) total += lane;
            for (std::size_t tail = k; tail < p.inputs; ++tail) total += p.in[m * p.inStride + tail] * w[tail];
            p.out[m * p.outStride + n] = p.scale * total + startOf(p, n);
        }
    }
}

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
    switch (widest()) {
        case Vectors::avx512:
            return batchAvx512<Rows>(p, first, last);
        case Vectors::avx2:
            return batchAvx2<Rows>(p, first, last);
        case Vectors::sse2:
            return batchPlain(p, first, last);
    }
}

}  // namespace

void expInPlace(float* values, std::size_t count) {
    switch (widest()) {
        case Vectors::avx512:
            return expAvx512(values, count);
        case Vectors::avx2:
            return expAvx2(values, count);
        case Vectors::sse2:
            return expSse2(values, count);
    }
}

void softmaxInPlace(float* values, std::size_t count) {
    if (count == 0) return;
    if (widest() != Vectors::avx512) return softmaxPlain(values, count);
    const float largest = largestAvx512(values, count);
    if (largest == -std::numeric_limits<float>::infinity()) {
        std::fill(values, values + count, 0.0f);
        return;
    }
    scaleAvx512(values, count, 1.0f / shiftExpSumAvx512(values, count, largest));
}

void geluInPlace(float* values, std::size_t count) {
    switch (widest()) {
        case Vectors::avx512:
            return geluAvx512(values, count);
        case Vectors::avx2:
            return geluAvx2(values, count);
        case Vectors::sse2:
            return geluSse2(values, count);
    }
}

void batchProduct(const BatchProduct& product, std::size_t first, std::size_t last) {
    switch (product.rows) {
        case 1:
            return batchWidest<1>(product, first, last);
        case 2:
            return batchWidest<2>(product, first, last);
        case 3:
            return batchWidest<3>(product, first, last);
        case 4:
            return batchWidest<4>(product, first, last);
        case 5:
            return batchWidest<5>(product, first, last);
        case 6:
            return batchWidest<6>(product, first, last);
        case 7:
            return batchWidest<7>(product, first, last);
        default:
            return batchWidest<mostBatchRows>(product, first, last);
    }
}

}  // namespace voxquill::neural
