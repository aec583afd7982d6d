/*
 * Converts between floats and IEEE binary16 halves, plus bfloat16 to float. The scalar conversions
 * work on the bit fields directly. The array forms pick AVX-512, F16C or a scalar loop according
 * to `widestVectors()`, and each vector loop hands its leftover tail to the scalar loop.
 */
#include "platform/neural/half_floats.h"

#include "platform/neural/processor_features.h"

#include <immintrin.h>
#include <cstring>

namespace voxquill::neural {

namespace {

float fromBits(std::uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void halvesPlain(const unsigned char* halves, std::size_t from, std::size_t count, float* out) {
    // Starts at `from` so the vector loops can pass on only the elements past their last full
    // vector; `count` stays the total, not the length of the tail.
    for (std::size_t i = from; i < count; ++i) {
        std::uint16_t half = 0;
        std::memcpy(&half, halves + i * sizeof half, sizeof half);
        out[i] = halfToFloat(half);
    }
}

__attribute__((target("avx512f"))) void halvesAvx512(const unsigned char* halves, std::size_t count, float* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_ps(out + i, widenHalves16(halves + halfBytes * i));
    halvesPlain(halves, i, count, out);
}

__attribute__((target("avx,f16c"))) void halvesF16c(const unsigned char* halves, std::size_t count, float* out) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, widenHalves8(halves + halfBytes * i));
    halvesPlain(halves, i, count, out);
}

void floatsPlain(const float* values, std::size_t from, std::size_t count, unsigned char* halves) {
    for (std::size_t i = from; i < count; ++i) {
        const std::uint16_t half = floatToHalf(values[i]);
        std::memcpy(halves + i * halfBytes, &half, sizeof half);
    }
}

__attribute__((target("avx512f"))) void floatsAvx512(const float* values, std::size_t count, unsigned char* halves) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(halves + halfBytes * i),
                            _mm512_mask_cvtps_ph(_mm256_setzero_si256(), 0xffff, _mm512_loadu_ps(values + i),
                                                 _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    floatsPlain(values, i, count, halves);
}

__attribute__((target("avx,f16c"))) void floatsF16c(const float* values, std::size_t count, unsigned char* halves) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + halfBytes * i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(values + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    floatsPlain(values, i, count, halves);
}

}  // namespace

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    // Exponent 31 becomes the float's all-ones exponent, and the mantissa is shifted up so a NaN
    // payload stays nonzero.
    if (exponent == 0x1f) return fromBits(sign | 0x7f800000u | (mantissa << 13));
    // Adds 112 to move from the half bias of 15 to the float bias of 127: half 0x3c00 has exponent
    // 15, becomes 127, and reads as 1.0.
    if (exponent != 0) return fromBits(sign | ((exponent + 112) << 23) | (mantissa << 13));
    // Exponent 0 is zero or subnormal, whose value is the mantissa times 2^-24: a mantissa of 1
    // gives 2^-24.
    const float magnitude = static_cast<float>(mantissa) * (1.0f / 16777216.0f);  // mantissa · 2^-24
    return sign != 0 ? -magnitude : magnitude;
}

float bfloat16ToFloat(std::uint16_t bits) {
    return fromBits(static_cast<std::uint32_t>(bits) << 16);
}

std::uint16_t floatToHalf(float value) {
    const std::uint32_t bits = bitsOf(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7e00u);  // NaN
    if (magnitude >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds past 65504
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: a multiple of 2^-24, rounded to even
        // by the float addition itself.
        const float scaled = fromBits(magnitude) + 0.5f;
        return static_cast<std::uint16_t>(sign | (bitsOf(scaled) - bitsOf(0.5f)));
    }
    // Rebias the exponent, then round the 13 dropped bits to nearest, ties to even.
    const std::uint32_t rebiased = magnitude - (112u << 23);
    const std::uint32_t odd = (rebiased >> 13) & 1u;
    // Adding 0xfff, plus 1 when the kept low bit is odd, rounds to nearest with ties to even. An
    // exact half step (0x1000 dropped) stays down when the kept bit is even and carries up when it
    // is odd; a carry out of the mantissa raises the exponent.
    return static_cast<std::uint16_t>(sign | ((rebiased + 0xfffu + odd) >> 13));
}

void halvesToFloats(const unsigned char* halves, std::size_t count, float* out) {
    switch (widestVectors()) {
        case Vectors::avx512:
            return halvesAvx512(halves, count, out);
        case Vectors::avx2:
            return halvesF16c(halves, count, out);
        case Vectors::sse2:
            return halvesPlain(halves, 0, count, out);
    }
}

void floatsToHalves(const float* values, std::size_t count, unsigned char* halves) {
    switch (widestVectors()) {
        case Vectors::avx512:
            return floatsAvx512(values, count, halves);
        case Vectors::avx2:
            return floatsF16c(values, count, halves);
        case Vectors::sse2:
            return floatsPlain(values, 0, count, halves);
    }
}

}  // namespace voxquill::neural
