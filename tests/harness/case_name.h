#pragma once

#include <gtest/gtest.h>

#include <string>

namespace skribel::testing {

// Names a parameterised case after its `what` member (letters, digits and underscores), so a
// failure says which case broke.
struct ByWhat {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.what;
  }
};

}  // namespace skribel::testing
