#pragma once

#include <memory>
#include <string>

namespace voxquill {

// The state live mode's tasks share, one object each.
// Owns: held by every task that uses it; lives as long as the last of them.
// Threads: the main queue only; a task on another thread may hold a cell and
// pass it on, but not touch it.
using TextCell = std::shared_ptr<std::string>;  // lastText: the latest transcript, untrimmed
using FlagCell = std::shared_ptr<bool>;         // stopped: the input has ended

}  // namespace voxquill
