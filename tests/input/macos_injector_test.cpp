#include "input/macos_injector.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace skribel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// What one run of a stand-in tool saw.
struct ToolRun {
  std::string tool;
  std::vector<std::string> args;
  std::string input;
  std::string streams;  // where its standard input, output and error led
  bool operator==(const ToolRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ToolRun& run) {
  out << run.tool << " [";
  for (const auto& arg : run.args) out << ::testing::PrintToString(arg) << ' ';
  return out << "] input " << ::testing::PrintToString(run.input) << " " << run.streams;
}

const std::string kFromPipe = "pipe /dev/null /dev/null";
const std::string kFromNothing = "/dev/null /dev/null /dev/null";

ToolRun pbcopy(std::string input) { return {"pbcopy", {}, std::move(input), kFromPipe}; }
ToolRun osascript(std::string_view script) {
  return {"osascript", {"-e", std::string(script)}, "", kFromNothing};
}
std::string appleScriptFor(std::string_view escaped) {
  std::string script(kClipboardAndPasteTemplate);
  return script.replace(script.find("%s"), 2, escaped);
}

// pbcopy and osascript stand-ins alone on PATH: each run records its arguments, its input and
// where its streams lead, talks on both output streams, and ends with the next status queued
// for it (0 when none is; statuses queue up separated by spaces).
class MacOSInjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "runs");
    for (const std::string tool : {"pbcopy", "osascript"}) install(tool);
    setenv("PATH", (dir_ / "bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

  void install(const std::string& tool) {
    const fs::path script = dir_ / "bin" / tool;
    // Shell builtins wherever they serve: every process a run starts makes the tests slower.
    writeFile(
        script,
        "#!/bin/sh\n"
        "PATH=/usr/bin:/bin\n"
        "control='" +
            dir_.path().string() +
            "'\n"
            "n=0; for f in \"$control\"/runs/*; do [ -e \"$f\" ] && n=$((n+1)); done\n"
            "run=\"$control/runs/$(printf %03d $n)\"\n"
            "mkdir \"$run\"\n"
            "printf %s " +
            tool +
            " > \"$run/tool\"\n"
            "i=0; for arg in \"$@\"; do i=$((i+1)); printf %s \"$arg\" > \"$run/arg$i\"; done\n"
            "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
            "printf '%s\\n' \"$streams\" > \"$run/streams\"\n"
            "cat > \"$run/input\"\n"
            "echo \"" +
            tool + " chatter\"; echo \"" + tool +
            " complaint\" >&2\n"
            "queue=\"$control/exit-" +
            tool +
            "\"\n"
            "status=0\n"
            "if [ -s \"$queue\" ]; then read -r status rest < \"$queue\";"
            " printf '%s' \"$rest\" > \"$queue\"; fi\n"
            "exit \"$status\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  void remove(const std::string& tool) { fs::remove(dir_ / "bin" / tool); }
  void queueStatuses(const std::string& tool, const std::string& statuses) {
    writeFile(dir_ / ("exit-" + tool), statuses);
  }

  static std::string streamsOf(const fs::path& run) {
    std::istringstream lines(readFile(run / "streams"));
    std::string streams, line;
    while (std::getline(lines, line)) {
      if (line.starts_with("pipe:")) line = "pipe";
      streams += (streams.empty() ? "" : " ") + line;
    }
    return streams;
  }

  std::vector<ToolRun> runs() const {
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator(dir_ / "runs")) dirs.push_back(entry.path());
    std::sort(dirs.begin(), dirs.end());
    std::vector<ToolRun> result;
    for (const auto& run : dirs) {
      ToolRun r{readFile(run / "tool"), {}, readFile(run / "input"), streamsOf(run)};
      for (int i = 1; fs::exists(run / ("arg" + std::to_string(i))); ++i) {
        r.args.push_back(readFile(run / ("arg" + std::to_string(i))));
      }
      result.push_back(std::move(r));
    }
    return result;
  }

  testing::ScratchDir dir_;
  std::string savedPath_;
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
  EXPECT_EQ(runs(), (std::vector<ToolRun>{pbcopy(GetParam().text), osascript(kPasteScript)}));
}

TEST_P(MacOSTextPaths, AppleScriptPathEscapesIntoTheScript) {
  ASSERT_TRUE(injector_.injectTextViaAppleScript(GetParam().text).ok());
  EXPECT_EQ(runs(), (std::vector<ToolRun>{osascript(appleScriptFor(GetParam().escaped))}));
}

INSTANTIATE_TEST_SUITE_P(Texts, MacOSTextPaths, ::testing::ValuesIn(kTexts));

TEST_F(MacOSInjectorTest, KeysRunTheirOwnScripts) {
  ASSERT_TRUE(injector_.injectNewline().ok());
  ASSERT_TRUE(injector_.injectBackspace().ok());
  EXPECT_EQ(runs(),
            (std::vector<ToolRun>{osascript(kReturnKeyScript), osascript(kDeleteKeyScript)}));
}

TEST_F(MacOSInjectorTest, FailingKeyPressReturnsTheRunnersError) {
  queueStatuses("osascript", "2");
  const auto result = injector_.injectBackspace();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "exit status 2");
}

TEST_F(MacOSInjectorTest, ClipboardFailureIsWrapped) {
  queueStatuses("pbcopy", "1");
  const auto result = injector_.injectTextViaClipboard("x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "failed to copy to clipboard: exit status 1");
  EXPECT_EQ(runs(), (std::vector<ToolRun>{pbcopy("x")}));
}

TEST_F(MacOSInjectorTest, FailingPbcopyFallsBackAndDropsItsError) {
  queueStatuses("pbcopy", "1");
  ASSERT_TRUE(injector_.injectText("a\"b").ok());
  EXPECT_EQ(runs(), (std::vector<ToolRun>{pbcopy("a\"b"), osascript(appleScriptFor("a\\\"b"))}));
}

TEST_F(MacOSInjectorTest, FailingPasteStepFallsBackToTheWholeScript) {
  queueStatuses("osascript", "1 0");
  ASSERT_TRUE(injector_.injectText("x").ok());
  EXPECT_EQ(runs(), (std::vector<ToolRun>{pbcopy("x"), osascript(kPasteScript),
                                          osascript(appleScriptFor("x"))}));
}

TEST_F(MacOSInjectorTest, FailingFallbackReturnsItsErrorUnwrapped) {
  queueStatuses("pbcopy", "1");
  queueStatuses("osascript", "3");
  const auto result = injector_.injectText("x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "exit status 3");
}

TEST_F(MacOSInjectorTest, MissingOsascriptTriesEveryStepAndReturnsTheLastError) {
  remove("osascript");
  const std::string notFound = "exec: \"osascript\": executable file not found in $PATH";
  const auto text = injector_.injectText("x");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), notFound);
  EXPECT_EQ(runs(), (std::vector<ToolRun>{pbcopy("x")}));

  const auto newline = injector_.injectNewline();
  ASSERT_FALSE(newline.ok());
  EXPECT_EQ(newline.error().message(), notFound);
  EXPECT_EQ(runs().size(), 1u);
}

}  // namespace
}  // namespace skribel
