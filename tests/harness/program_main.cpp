// The main of a GoogleTest program that CTest runs whole, as one test, because it starts a real
// desktop or compositor once for all its cases. Like GoogleTest's own main, except that a run in
// which cases skipped for a missing component (SKRIBEL_MISSING_COMPONENT) and none failed ends
// with kSkippedStatus, which the test's SKIP_RETURN_CODE shows as skipped, not passed. Under
// CI=true those cases fail instead, and so does the run.

#include <gtest/gtest.h>

#include "harness/missing_component.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  if (failed == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
    return skribel::testing::kSkippedStatus;
  }
  return failed;
}
