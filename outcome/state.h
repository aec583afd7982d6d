#pragma once

namespace voxquill {

// Process-wide state of the run's outcome, plain values without a lock.

// Whether the run is in live mode, which chooses how `finish` writes the
// outcome: as event lines, or as file mode's transcript or error line.
// Until it is set the run is in file mode.
// Threads: `setLiveMode` start-up only, on the main thread (once, before the
// main queue runs); `inLiveMode` the main queue only.
void setLiveMode(bool liveMode);
bool inLiveMode();

// Whether the run is ending. `finish` owns it: it sets it on its first call,
// and every later call returns at once.
// Threads: the main queue only (start-up clears it first, on the main thread).
extern bool finished;

}  // namespace voxquill
