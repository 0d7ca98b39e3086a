#pragma once

#include <memory>

#include "app/session_instance.h"

namespace skribel::testing {

// A session place of the test's own, a different one at each call, which no running program
// and no other test meets: defined for each system beside its own place's tests.
std::unique_ptr<SessionPlace> placeForTest();

}  // namespace skribel::testing
