#include "core/log_bound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/log_capture.h"
#include "harness/manual_clock.h"

namespace skribel {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kStatus = "Failed to encode status response: %v";
constexpr const char* kAccept = "Failed to accept a connection: %v";

class LogBoundTest : public ::testing::Test {
 protected:
  void writeTimes(int times, const char* cause, const char* message) {
    for (int i = 0; i < times; ++i) bound_.write(cause, message);
  }

  testing::ManualClock clock_;
  LogBound bound_{clock_, 3};
  testing::LogCapture log_;
};

TEST_F(LogBoundTest, EachCauseWritesItsLinesOfASecondAndThenSaysHowManyWereLeftOut) {
  writeTimes(500, kStatus, "Failed to encode status response: broken pipe");
  writeTimes(2, kAccept, "Failed to accept a connection: too many open files");
  clock_.advance(999ms);
  writeTimes(10, kStatus, "Failed to encode status response: broken pipe");
  clock_.advance(1ms);
  writeTimes(2, kStatus, "Failed to encode status response: reset");

  EXPECT_EQ(log_.messages(), (Lines{
                                 "Failed to encode status response: broken pipe",
                                 "Failed to encode status response: broken pipe",
                                 "Failed to encode status response: broken pipe",
                                 "Failed to accept a connection: too many open files",
                                 "Failed to accept a connection: too many open files",
                                 "Left out 507 lines like \"Failed to encode status response: %v\"",
                                 "Failed to encode status response: reset",
                                 "Failed to encode status response: reset",
                             }));
}

TEST_F(LogBoundTest, ALineAfterAQuietSecondNeedsNoSummary) {
  writeTimes(3, kStatus, "a");
  clock_.advance(5s);
  writeTimes(1, kStatus, "b");
  EXPECT_EQ(log_.messages(), (Lines{"a", "a", "a", "b"}));
}

}  // namespace
}  // namespace skribel
