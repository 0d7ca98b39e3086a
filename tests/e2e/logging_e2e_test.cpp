#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/build_info.h"
#include "harness/log_capture.h"
#include "harness/missing_component.h"
#include "harness/running_program.h"

namespace skribel::testing {
namespace {

namespace fs = std::filesystem;

// The runs without a local address need a network namespace of their own: Linux only.
#if defined(__linux__)
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kStartLine = "Starting Skribel Companion App v" + std::string(buildVersion()) +
                               " (built: " + std::string(buildTime()) + ")";
const std::string kNoAddress =
    "Failed to start application: failed to setup BLE peripheral: failed to get local IP: "
    "no valid IP address found";
const std::vector<std::string> kFailedStart = {kStartLine, kNoAddress};

// In a network namespace of its own only an unconfigured loopback interface exists, so
// start-up fails at once and the program ends by itself: the runs below need no signal.
bool canUseOwnNetwork() {
  static const bool permitted = runProgram({{"unshare", "-rn", "true"}}).status == 0;
  return permitted;
}

#define REQUIRE_OWN_NETWORK()                                      \
  if (!canUseOwnNetwork()) {                                       \
    SKRIBEL_MISSING_COMPONENT(                                     \
        "this sandbox does not allow a private network namespace " \
        "(unshare -rn), which these runs need to start without a " \
        "local IPv4 address");                                     \
  }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("skribel-log-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  ProgramRun runWithoutAddress(std::vector<std::string> arguments,
                               std::optional<std::string> quiet) {
    std::vector<std::string> command = {"unshare", "-rn", programPath()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram({command, {{"QUIET", quiet}}, directory_.string()});
  }

  fs::path directory_;
};

TEST_F(LogTest, NoLocalIPv4AddressEndsWithStatusOneAndTheReason) {
  REQUIRE_OWN_NETWORK();
  const ProgramRun run = runWithoutAddress({}, std::nullopt);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(logMessages(run.standardError), kFailedStart);
}

TEST_F(LogTest, QuietOfExactlyOneSilencesTheLog) {
  REQUIRE_OWN_NETWORK();
  const ProgramRun run = runWithoutAddress({}, "1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, "");
}

TEST_F(LogTest, QuietOfAnyOtherValueLogsToStandardError) {
  REQUIRE_OWN_NETWORK();
  for (const char* quiet : {"true", "yes", "01", "", "1 "}) {
    const ProgramRun run = runWithoutAddress({}, quiet);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(logMessages(run.standardError), kFailedStart) << "QUIET=\"" << quiet << "\"";
  }
}

TEST_F(LogTest, LogFileTakesTheLogEvenWhenQuietAndKeepsEarlierContent) {
  REQUIRE_OWN_NETWORK();
  const fs::path existing = directory_ / "existing.log";
  std::ofstream(existing) << "earlier run\n";
  const fs::path created = directory_ / "created.log";

  for (const fs::path& path : {existing, created}) {
    const ProgramRun run = runWithoutAddress({"--log-file=" + path.string()}, "1");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardError, "");
  }

  const std::string log = readFile(existing);
  ASSERT_EQ(log.rfind("earlier run\n", 0), 0u) << log;
  EXPECT_EQ(logMessages(log.substr(12)), kFailedStart);
  EXPECT_EQ(logMessages(readFile(created)), kFailedStart);

  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(created).permissions()), 0666 & ~mask);
}

TEST_F(LogTest, EmptyLogFileOptionIsNoLogFile) {
  REQUIRE_OWN_NETWORK();
  const ProgramRun run = runWithoutAddress({"-log-file="}, "1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardError, "");
  EXPECT_TRUE(fs::is_empty(directory_));
}

#endif

TEST(LogFile, UnopenableFileEndsWithStatusOneOnStandardError) {
  const ProgramRun run =
      runProgram({{programPath(), "-log-file", "/no/such/dir/app.log"}, {{"QUIET", "1"}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(logMessages(run.standardError),
            std::vector<std::string>{
                "Error opening log file: open /no/such/dir/app.log: no such file or directory"});
}

#if defined(__linux__)
// As over SSH: the program says what it lacks before it takes a port, and Qt never starts.
TEST(NoDisplay, EndsWithStatusOneNamingTheVariablesItLookedAt) {
  const ProgramRun run = runProgram({{programPath()},
                                     {{"DISPLAY", std::nullopt},
                                      {"WAYLAND_DISPLAY", std::nullopt},
                                      {"QT_QPA_PLATFORM", std::nullopt}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(logMessages(run.standardError),
            (std::vector<std::string>{kStartLine,
                                      "Failed to start application: needs a desktop session: "
                                      "neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is "
                                      "set"}));
}
#endif

}  // namespace
}  // namespace skribel::testing
