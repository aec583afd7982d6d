#include "platform/speech/whisper/search_plan.h"

#include "platform/neural/neural_settings.h"

#include <gtest/gtest.h>

namespace voxquill {
namespace {

using std::chrono::seconds;
using Clock = SearchPlan::Clock;

const Clock::time_point start{};
const Clock::time_point deadline = start + seconds(45);
constexpr std::size_t beam = neural::settings::beamWidth;

TEST(SearchPlan, ARecordingThatFitsKeepsTheBeamToTheEnd) {
    // Ten minutes at 0.06 s a second: 36 s in all.
    SearchPlan plan(start, deadline, 600.0);
    for (int piece = 1; piece <= 20; ++piece) {
        EXPECT_EQ(plan.beamWidth(), beam) << piece;
        plan.pieceDone(30.0, start + std::chrono::milliseconds(1800 * piece));
    }
}

TEST(SearchPlan, ARecordingTooLongForTheBeamGoesGreedyForTheRestAndStaysSo) {
    // Fifteen minutes at 0.1 s a second would take 90 s.
    SearchPlan plan(start, deadline, 900.0);
    EXPECT_EQ(plan.beamWidth(), beam);
    plan.pieceDone(30.0, start + seconds(3));
    EXPECT_EQ(plan.beamWidth(), 1u);
    // Greedy pieces are faster; the plan does not go back to a beam that
    // would not fit.
    plan.pieceDone(30.0, start + seconds(4));
    EXPECT_EQ(plan.beamWidth(), 1u);
}

TEST(SearchPlan, ASlowFirstPieceOnABusyMachineTurnsGreedyWhereAnIdleOneWouldNot) {
    SearchPlan idle(start, deadline, 300.0);
    idle.pieceDone(30.0, start + seconds(3));  // 30 s for the whole
    EXPECT_EQ(idle.beamWidth(), beam);
    SearchPlan busy(start, deadline, 300.0);
    busy.pieceDone(30.0, start + seconds(6));  // 60 s for the whole
    EXPECT_EQ(busy.beamWidth(), 1u);
}

TEST(SearchPlan, AnUnknownLengthOrTheLastPieceKeepsTheBeam) {
    SearchPlan unknown(start, deadline, std::nullopt);
    unknown.pieceDone(30.0, start + seconds(40));
    EXPECT_EQ(unknown.beamWidth(), beam);
    // The container said less than the pieces turned out to hold.
    SearchPlan done(start, deadline, 30.0);
    done.pieceDone(30.0, start + seconds(40));
    done.pieceDone(30.0, start + seconds(44));
    EXPECT_EQ(done.beamWidth(), beam);
}

}  // namespace
}  // namespace voxquill
