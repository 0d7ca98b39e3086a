#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/build_info.h"
#include "harness/running_program.h"

namespace skribel::testing {
namespace {

std::string usage(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -log-file string\n"
         "    \tPath to log file (default: stdout)\n"
         "  -version\n"
         "    \tShow version information and exit\n";
}

TEST(CommandLine, VersionPrintsThreeLinesAndOpensNoLogFile) {
  const std::filesystem::path logFile =
      std::filesystem::temp_directory_path() / ("skribel-version-" + std::to_string(::getpid()));
  const ProgramRun run = runProgram({{programPath(), "-log-file", logFile.string(), "-version"}});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardOutput,
            "Skribel Companion App\nVersion:    " + std::string(buildVersion()) +
                "\nBuild Time: " + std::string(buildTime()) + "\n");
  EXPECT_EQ(run.standardError, "");
  EXPECT_FALSE(std::filesystem::exists(logFile));
}

TEST(CommandLine, HelpPrintsUsageToStandardErrorWithStatusZero) {
  const ProgramRun run = runProgram({{programPath(), "--help"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError, usage(programPath()));
}

TEST(CommandLine, UndefinedOptionPrintsMessageAndUsageWithStatusTwo) {
  const ProgramRun run = runProgram({{programPath(), "-x"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError, "flag provided but not defined: -x\n" + usage(programPath()));
}

}  // namespace
}  // namespace skribel::testing
