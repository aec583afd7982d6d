#pragma once

#include <cstdint>
#include <optional>

namespace voxquill {

// Each asks the kernel afresh.
// Threads: any.

// The cores this process may run on (at least one, also when the kernel
// does not say).
// Fails: never.
unsigned usableCores();

// How much more address space this process may map under its limit
// (`ulimit -v`); absent without a limit, or when the kernel does not say.
// Fails: an empty optional when there is none; not a failure.
std::optional<std::uint64_t> addressSpaceLeftBytes();

}  // namespace voxquill
