#pragma once

namespace voxquill {

// The cores this process may run on (at least one). Any thread; asks the
// kernel afresh.
unsigned usableCores();

}  // namespace voxquill
