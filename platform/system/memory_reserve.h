#pragma once

#include <cstddef>

namespace voxquill {

// Holds `bytes` back for the first
// allocation of ours that finds the memory gone, most likely while the
// engine, loading its model under a tight `ulimit -v`, has taken the rest:
// that allocation gets them instead of ending the process, and the run can
// still end in its own words. Later failures throw as usual.
// Fails: false, with no reason given, when even the reserve cannot be had.
// Owns: the reserve is the process's, until an allocation spends it.
// Threads: start-up only, on the main thread, before any other thread starts.
bool holdMemoryReserve(std::size_t bytes);

}  // namespace voxquill
