#include "core/wire_time.h"

#include <gtest/gtest.h>

namespace skribel {
namespace {

using namespace std::chrono;

TEST(WireTime, UtcWholeSecondsWithZ) {
  const system_clock::time_point instant = sys_days{2025y / March / 14} + 9h + 26min + 53s;
  EXPECT_EQ(formatWireTime(instant), "2025-03-14T09:26:53Z");
  EXPECT_EQ(formatWireTime(instant + 999ms), "2025-03-14T09:26:53Z") << "fraction is dropped";
}

}  // namespace
}  // namespace skribel
