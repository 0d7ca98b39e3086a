#include "auth/sweep_schedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness/case_name.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

struct ScheduleCase {
  const char* what;
  std::vector<seconds> passDurations;
  std::vector<seconds> expectedStarts;  // after the timer started
};

class SweepScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

// Runs passes of the given durations back to back, each as soon as the schedule lets it.
TEST_P(SweepScheduleTest, startsPassesOnTicksHoldingOverAtMostOne) {
  const SweepSchedule::TimePoint start{};
  SweepSchedule schedule(start, 60s);
  SweepSchedule::TimePoint now = start;
  std::vector<seconds> starts;
  for (const seconds duration : GetParam().passDurations) {
    now = std::max(now, schedule.nextDue());
    schedule.take(now);
    starts.push_back(std::chrono::duration_cast<seconds>(now - start));
    now += duration;
  }
  EXPECT_EQ(starts, GetParam().expectedStarts);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, SweepScheduleTest,
    ::testing::Values(
        ScheduleCase{
            "quickPassesRunEveryPeriodTheFirstAPeriodAfterStart", {1s, 1s, 1s}, {60s, 120s, 180s}},
        ScheduleCase{"aTickDuringALongPassStartsTheNextAtOnce", {70s, 1s, 1s}, {60s, 130s, 180s}},
        ScheduleCase{
            "ofThreeTicksDuringALongPassOneIsHeldTwoDropped", {190s, 1s, 1s}, {60s, 250s, 300s}},
        ScheduleCase{
            "heldOverPassesThatRunLongKeepHoldingOneTick", {70s, 70s, 1s}, {60s, 130s, 200s}}),
    testing::ByWhat());

TEST(SweepSchedule, aLateWakeUpStillAimsAtTheNextTick) {
  SweepSchedule schedule(SweepSchedule::TimePoint{}, 60s);
  schedule.take(SweepSchedule::TimePoint{} + 60s + 400ms);
  EXPECT_EQ(schedule.nextDue(), SweepSchedule::TimePoint{} + 120s);
}

}  // namespace
}  // namespace skribel
