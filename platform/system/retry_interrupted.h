#pragma once

#include <cerrno>

namespace voxquill {

// Calls `call` (a system call returning -1 and setting errno on failure)
// again for as long as a signal interrupts it; returns its first other
// result.
// Fails: as `call` does, errno as the call set it.
// Owns: takes `call` for the call.
// Threads: any.
template <typename Call>
auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace voxquill
