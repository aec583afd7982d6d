#pragma once

#include <immintrin.h>
#include <cstddef>
#include <cstdint>

namespace voxquill::neural {

// IEEE binary16 ("half") floats, the form the model's weights are stored
// and kept in. Pure. Arrays are the caller's, borrowed for the call.
// Fails: never.
// Threads: any.

// One half float's value, subnormals, infinities and NaN included.
float halfToFloat(std::uint16_t half);

// Bytes one half float takes.
inline constexpr std::size_t halfBytes = sizeof(std::uint16_t);

// One bfloat16's value (a float's upper 16 bits).
float bfloat16ToFloat(std::uint16_t bits);

// The half float nearest `value` (ties to even), infinity beyond the
// largest.
std::uint16_t floatToHalf(float value);

// out[i] = the value of the i-th half float at `halves`, which may be
// unaligned; on the widest conversion the processor has.
void halvesToFloats(const unsigned char* halves, std::size_t count, float* out);

// The half floats nearest `count` floats (ties to even) into `halves`,
// which may be unaligned; on the widest conversion the processor has.
void floatsToHalves(const float* values, std::size_t count, unsigned char* halves);

// The 16 (8) half floats at `halves`, unaligned, widened in one vector, for
// the kernels built for those instructions. (The masked form keeps GCC 12
// from warning of an unset vector inside the unmasked one.)
__attribute__((target("avx512f"))) inline __m512 widenHalves16(const unsigned char* halves) {
    return _mm512_mask_cvtph_ps(_mm512_setzero_ps(), 0xffff,
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves)));
}

__attribute__((target("avx,f16c"))) inline __m256 widenHalves8(const unsigned char* halves) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(halves)));
}

}  // namespace voxquill::neural
