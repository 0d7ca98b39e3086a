#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace skribel::testing {

// CI installs every component the tests need, so there a missing one is a fault to report,
// not a case to pass over.
inline bool runningInCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace skribel::testing

// Ends the current test because a real component it needs (a compositor, a portal, a tray
// host) cannot run here: a skip on a developer's machine, a failure under CI=true. Put it in
// braces under an `if`: it ends in an `if ... else` of its own.
#define SKRIBEL_MISSING_COMPONENT(why)                \
  if (::skribel::testing::runningInCI()) {            \
    GTEST_FAIL() << "missing under CI=true: " << why; \
  } else                                              \
    GTEST_SKIP() << why
