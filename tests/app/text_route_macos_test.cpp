#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/macos/macos_tool_stand_ins.h"
#include "harness/served_companion.h"
#include "input/macos/macos_injector.h"

namespace skribel {
namespace {

using testing::osascript;
using testing::pbcopy;
using testing::ToolRun;

// The macOS backend behind the route, its tools stood in for on PATH.
class TextRouteOnMacOS : public ::testing::Test {
 protected:
  testing::MacOSToolStandIns tools_;
  testing::ServedCompanion served_{std::make_shared<MacOSInjector>()};
  const std::string session_ = served_.t.pair("iphone")->SessionToken;
};

TEST_F(TextRouteOnMacOS, EachEventRunsItsTools) {
  const std::string text = "say \"hi\"\r\n\tà €😀 \\ <&>";
  const struct {
    std::string body;
    std::vector<ToolRun> runs;
  } events[] = {
      {testing::textBody(text), {pbcopy(text), osascript(kPasteScript)}},
      {R"({"type":"NEWLINE","content":"x"})", {osascript(kReturnKeyScript)}},
      {R"({"type":"BACKSPACE"})", {osascript(kDeleteKeyScript)}},
      {R"({"type":"TEXT"})", {pbcopy(""), osascript(kPasteScript)}},
  };
  std::vector<ToolRun> expected;
  for (const auto& event : events) {
    EXPECT_EQ(served_.type(session_, event.body).status, 200) << event.body;
    expected.insert(expected.end(), event.runs.begin(), event.runs.end());
    EXPECT_EQ(tools_.runs(), expected) << event.body;
  }
}

TEST_F(TextRouteOnMacOS, MissingOsascriptReachesThePhone) {
  tools_.remove("osascript");

  const auto reply = served_.type(session_, testing::textBody("x"));

  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body,
            "{\"detail\":\"exec: \\\"osascript\\\": executable file not found in $PATH\","
            "\"error\":\"Input injection failed\",\"status\":\"error\"}\n");
  EXPECT_EQ(tools_.runs(), std::vector<ToolRun>{pbcopy("x")});
  EXPECT_FALSE(served_.app.isConnected());
}

}  // namespace
}  // namespace skribel
