/*
 * Asks the kernel how many CPUs this process may use and how much address space remains under
 * RLIMIT_AS.
 */
#include "platform/system/machine.h"

#include <sched.h>
#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>

#include <algorithm>
#include <fstream>
#include <string>

namespace voxquill {

unsigned usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // Falls back to one core if the call fails; max also guards against a count of zero.
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cores)));
}

std::optional<std::uint64_t> addressSpaceLeftBytes() {
    struct rlimit limit {};
    // An unlimited soft limit leaves nothing to measure.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        std::uint64_t kibibytes = 0;
        // VmSize is in KiB: a 2 GiB limit with VmSize 1048576 leaves 1 GiB, and usage above the
        // limit gives 0; no VmSize line gives none.
        if (std::sscanf(line.c_str(), "VmSize: %" SCNu64, &kibibytes) == 1) {
            const std::uint64_t used = kibibytes * 1024;
            return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        }
    }
    return std::nullopt;
}

}  // namespace voxquill
