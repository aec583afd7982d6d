#include "platform/neural/processor_features.h"

#include <cpuid.h>

namespace voxquill::neural {

namespace {

// Half-float conversion (F16C): CPUID leaf 1, ECX bit 29. The compilers'
// feature test does not name it in every version.
bool hasHalfConversion() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
}

}  // namespace

Vectors widestVectors() {
    static const Vectors found = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return Vectors::avx512;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && hasHalfConversion())
            return Vectors::avx2;
        return Vectors::sse2;
    }();
    return found;
}

}  // namespace voxquill::neural
