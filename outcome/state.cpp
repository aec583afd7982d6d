/*
 * Keeps the run's mode and ending flag as plain globals.
 */
#include "outcome/state.h"

namespace voxquill {

namespace {

bool live = false;

}  // namespace

void setLiveMode(bool liveMode) {
    live = liveMode;
}

bool inLiveMode() {
    return live;
}

bool finished = false;

}  // namespace voxquill
