#include "input/macos/macos_injector.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness/macos/macos_tool_stand_ins.h"

namespace skribel {
namespace {

using testing::appleScriptFor;
using testing::osascript;
using testing::pbcopy;
using testing::ToolRun;

// The backend with stand-in tools on PATH.
class MacOSInjectorTest : public ::testing::Test {
 protected:
  testing::MacOSToolStandIns tools_;
  MacOSInjector injector_;
};

TEST(MacOSScripts, HaveTheirFixedLengths) {
  EXPECT_EQ(kPasteScript.size(), 84u);
  EXPECT_EQ(kClipboardAndPasteTemplate.size(), 112u);
  EXPECT_EQ(kDeleteKeyScript.size(), 63u);
  EXPECT_EQ(kReturnKeyScript.size(), 63u);
  EXPECT_EQ(kClipboardAndPasteTemplate.find("%s"), kClipboardAndPasteTemplate.rfind("%s"));
}

struct TextCase {
  std::string text;
  std::string escaped;  // as it stands inside the AppleScript string
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
  return out << ::testing::PrintToString(c.text);
}

const TextCase kTexts[] = {
    {"hello", "hello"},
    {"say \"hi\"", "say \\\"hi\\\""},
    {"C:\\dir", "C:\\\\dir"},
    {"\\\"", "\\\\\\\""},
    {"a\r\nb", "a\\r\\nb"},
    {"tab\there", "tab\there"},
    {"héllo wörld €😀", "héllo wörld €😀"},
    {"", ""},
};

class MacOSTextPaths : public MacOSInjectorTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MacOSTextPaths, ClipboardPathPipesTheBytesThenPastes) {
  ASSERT_TRUE(injector_.injectText(GetParam().text).ok());
  EXPECT_EQ(tools_.runs(),
            (std::vector<ToolRun>{pbcopy(GetParam().text), osascript(kPasteScript)}));
}

TEST_P(MacOSTextPaths, AppleScriptPathEscapesIntoTheScript) {
  ASSERT_TRUE(injector_.injectTextViaAppleScript(GetParam().text).ok());
  EXPECT_EQ(tools_.runs(), (std::vector<ToolRun>{osascript(appleScriptFor(GetParam().escaped))}));
}

INSTANTIATE_TEST_SUITE_P(Texts, MacOSTextPaths, ::testing::ValuesIn(kTexts));

TEST_F(MacOSInjectorTest, KeysRunTheirOwnScripts) {
  ASSERT_TRUE(injector_.injectNewline().ok());
  ASSERT_TRUE(injector_.injectBackspace().ok());
  EXPECT_EQ(tools_.runs(),
            (std::vector<ToolRun>{osascript(kReturnKeyScript), osascript(kDeleteKeyScript)}));
}

TEST_F(MacOSInjectorTest, FailingKeyPressReturnsTheRunnersError) {
  tools_.queueStatuses("osascript", "2");
  const auto result = injector_.injectBackspace();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "exit status 2");
}

TEST_F(MacOSInjectorTest, ClipboardFailureIsWrapped) {
  tools_.queueStatuses("pbcopy", "1");
  const auto result = injector_.injectTextViaClipboard("x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "failed to copy to clipboard: exit status 1");
  EXPECT_EQ(tools_.runs(), (std::vector<ToolRun>{pbcopy("x")}));
}

TEST_F(MacOSInjectorTest, FailingPbcopyFallsBackAndDropsItsError) {
  tools_.queueStatuses("pbcopy", "1");
  ASSERT_TRUE(injector_.injectText("a\"b").ok());
  EXPECT_EQ(tools_.runs(),
            (std::vector<ToolRun>{pbcopy("a\"b"), osascript(appleScriptFor("a\\\"b"))}));
}

TEST_F(MacOSInjectorTest, FailingPasteStepFallsBackToTheWholeScript) {
  tools_.queueStatuses("osascript", "1 0");
  ASSERT_TRUE(injector_.injectText("x").ok());
  EXPECT_EQ(tools_.runs(), (std::vector<ToolRun>{pbcopy("x"), osascript(kPasteScript),
                                                 osascript(appleScriptFor("x"))}));
}

TEST_F(MacOSInjectorTest, FailingFallbackReturnsItsErrorUnwrapped) {
  tools_.queueStatuses("pbcopy", "1");
  tools_.queueStatuses("osascript", "3");
  const auto result = injector_.injectText("x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "exit status 3");
}

TEST_F(MacOSInjectorTest, MissingOsascriptTriesEveryStepAndReturnsTheLastError) {
  tools_.remove("osascript");
  const std::string notFound = "exec: \"osascript\": executable file not found in $PATH";
  const auto text = injector_.injectText("x");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), notFound);
  EXPECT_EQ(tools_.runs(), (std::vector<ToolRun>{pbcopy("x")}));

  const auto newline = injector_.injectNewline();
  ASSERT_FALSE(newline.ok());
  EXPECT_EQ(newline.error().message(), notFound);
  EXPECT_EQ(tools_.runs().size(), 1u);
}

}  // namespace
}  // namespace skribel
