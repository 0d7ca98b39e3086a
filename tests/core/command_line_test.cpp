#include "core/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace skribel {
namespace {

constexpr char kUsage[] =
    "Usage of ./skribel-companion:\n"
    "  -log-file string\n"
    "    \tPath to log file (default: stdout)\n"
    "  -version\n"
    "    \tShow version information and exit\n";
constexpr char kVersion[] =
    "Skribel Companion App\n"
    "Version:    1a2b3c4\n"
    "Build Time: 2025-03-14T09:26:53Z\n";

struct Case {
  std::vector<const char*> args;  // after the program name
  std::optional<int> exitStatus;
  std::string standardOutput;
  std::string standardError;
  std::string logFile;  // when the program starts
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "arguments:";
  for (const char* arg : c.args) *out << " \"" << arg << '"';
}

std::string usageAfter(const std::string& message) { return message + "\n" + kUsage; }

class ReadCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCommandLine, AnswersWithExactTextAndStatus) {
  const Case& c = GetParam();
  std::vector<const char*> argv = {"./skribel-companion"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());

  const CommandLineOutcome outcome = readCommandLine(argv, "1a2b3c4", "2025-03-14T09:26:53Z");

  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  EXPECT_EQ(outcome.standardOutput, c.standardOutput);
  EXPECT_EQ(outcome.standardError, c.standardError);
  if (!c.exitStatus) {
    EXPECT_FALSE(outcome.options.version);
    EXPECT_EQ(outcome.options.logFile, c.logFile);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommandLine,
    ::testing::Values(
        Case{{}, std::nullopt, "", "", ""}, Case{{"-version"}, 0, kVersion, "", ""},
        Case{{"--version"}, 0, kVersion, "", ""},
        // The switch takes no separate value: "false" is the first positional argument.
        Case{{"-version", "false"}, 0, kVersion, "", ""},
        Case{{"-version=false"}, std::nullopt, "", "", ""},
        Case{{"-version=T", "-version=0"}, std::nullopt, "", "", ""},
        Case{{"-version=0", "--version=True"}, 0, kVersion, "", ""},
        Case{{"-version", "-log-file", "app.log"}, 0, kVersion, "", ""},
        Case{{"-version", "-log-file"}, 2, "", usageAfter("flag needs an argument: -log-file"), ""},
        Case{{"-version=maybe"},
             2,
             "",
             usageAfter(R"(invalid boolean value "maybe" for -version: parse error)"),
             ""},
        Case{{"-version="},
             2,
             "",
             usageAfter(R"(invalid boolean value "" for -version: parse error)"),
             ""},
        Case{{"-log-file", "a.log"}, std::nullopt, "", "", "a.log"},
        Case{{"--log-file=a.log"}, std::nullopt, "", "", "a.log"},
        Case{{"-log-file=a=b.log"}, std::nullopt, "", "", "a=b.log"},
        Case{{"-log-file", "a.log", "-log-file", "b.log"}, std::nullopt, "", "", "b.log"},
        Case{{"-log-file="}, std::nullopt, "", "", ""},
        // The value is taken even when it looks like an option.
        Case{{"-log-file", "-version"}, std::nullopt, "", "", "-version"},
        Case{{"-log-file", "--"}, std::nullopt, "", "", "--"},
        Case{{"-log-file"}, 2, "", usageAfter("flag needs an argument: -log-file"), ""},
        Case{{"--log-file"}, 2, "", usageAfter("flag needs an argument: -log-file"), ""},
        // Parsing stops at the first non-option, a lone "-" or after "--".
        Case{{"extra", "-version"}, std::nullopt, "", "", ""},
        Case{{"-", "-version"}, std::nullopt, "", "", ""},
        Case{{"--", "-version"}, std::nullopt, "", "", ""},
        Case{{"", "-version"}, std::nullopt, "", "", ""},
        Case{{"-log-file=a.log", "--", "-x"}, std::nullopt, "", "", "a.log"},
        Case{{"-h"}, 0, "", kUsage, ""}, Case{{"-help"}, 0, "", kUsage, ""},
        Case{{"--help"}, 0, "", kUsage, ""}, Case{{"--h"}, 0, "", kUsage, ""},
        Case{{"-help=false"}, 0, "", kUsage, ""},
        Case{{"-log-file=a.log", "-h", "-x"}, 0, "", kUsage, ""},
        Case{{"-x"}, 2, "", usageAfter("flag provided but not defined: -x"), ""},
        Case{{"--x=1"}, 2, "", usageAfter("flag provided but not defined: -x"), ""},
        Case{{"-Version"}, 2, "", usageAfter("flag provided but not defined: -Version"), ""},
        Case{{"---version"}, 2, "", usageAfter("bad flag syntax: ---version"), ""},
        Case{{"-=x"}, 2, "", usageAfter("bad flag syntax: -=x"), ""},
        Case{{"--="}, 2, "", usageAfter("bad flag syntax: --="), ""},
        // The first problem ends parsing; later arguments are not looked at.
        Case{{"-x", "-version"}, 2, "", usageAfter("flag provided but not defined: -x"), ""}));

TEST(ReadCommandLineUsage, NamesTheProgramAsInvoked) {
  const std::vector<const char*> argv = {"/opt/skribel/bin/companion", "-help"};
  const CommandLineOutcome outcome = readCommandLine(argv, "v", "t");
  EXPECT_EQ(outcome.standardError.substr(0, outcome.standardError.find('\n')),
            "Usage of /opt/skribel/bin/companion:");
}

}  // namespace
}  // namespace skribel
