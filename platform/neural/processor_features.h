#pragma once

namespace voxquill::neural {

// The widest vector instructions the engine's kernels may use on this
// processor, found once, on the first call: AVX-512; AVX2 with FMA and
// half-float conversion; or SSE2, which every x86-64 processor has.
// Fails: never.
// Threads: any.
enum class Vectors { sse2, avx2, avx512 };
Vectors widestVectors();

}  // namespace voxquill::neural
