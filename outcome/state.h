#pragma once

namespace voxquill {

// Process-wide state of the run's outcome, plain values without a lock.

// Whether the run is in live mode, which chooses how `finish` writes the
// outcome: as event lines, or as file mode's transcript or error line.
// Start-up sets it once, on the main thread before the main queue runs;
// until then the run is in file mode. Read on the main queue.
void setLiveMode(bool liveMode);
bool inLiveMode();

// Whether the run is ending. `finish` owns it: it sets it on its first call,
// on the main queue, and every later call returns at once.
extern bool finished;

}  // namespace voxquill
