#include "core/command_line.h"

#include "core/text_format.h"

namespace skribel {

namespace {

constexpr int kHelpStatus = 0;
constexpr int kVersionStatus = 0;
constexpr int kUsageErrorStatus = 2;

// Entries sorted by name; a string option names its value's type on the first line.
constexpr std::string_view kOptionHelp =
    "  -log-file string\n"
    "    \tPath to log file (default: stdout)\n"
    "  -version\n"
    "    \tShow version information and exit\n";

std::string usageText(std::string_view programName) {
  return format("Usage of %s:\n", programName) + std::string(kOptionHelp);
}

std::optional<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(std::span<const char* const> argv)
      : programName_(argv.empty() ? "" : argv[0]), args_(argv.empty() ? argv : argv.subspan(1)) {}

  CommandLineOutcome run() {
    while (parseOne()) {
    }
    return std::move(outcome_);
  }

 private:
  // Reads one option; false once parsing stops, normally or on an error.
  bool parseOne() {
    if (next_ == args_.size()) return false;
    const std::string_view arg = args_[next_];
    if (arg.size() < 2 || arg[0] != '-') return false;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {
        ++next_;
        return false;
      }
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(format("bad flag syntax: %s", arg));
    }
    ++next_;

    std::optional<std::string_view> attached;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      attached = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    if (name == "version") {
      const std::optional<bool> on = attached ? parseBool(*attached) : true;
      if (!on) {
        return fail(format("invalid boolean value %q for -%s: %v", *attached, name, "parse error"));
      }
      outcome_.options.version = *on;
      return true;
    }
    if (name == "log-file") {
      if (!attached) {
        if (next_ == args_.size()) return fail(format("flag needs an argument: -%s", name));
        attached = args_[next_++];
      }
      outcome_.options.logFile = *attached;
      return true;
    }
    if (name == "h" || name == "help") {
      outcome_.standardError = usageText(programName_);
      outcome_.exitStatus = kHelpStatus;
      return false;
    }
    return fail(format("flag provided but not defined: -%s", name));
  }

  bool fail(const std::string& message) {
    outcome_.standardError = message + "\n" + usageText(programName_);
    outcome_.exitStatus = kUsageErrorStatus;
    return false;
  }

  std::string_view programName_;
  std::span<const char* const> args_;
  std::size_t next_ = 0;
  CommandLineOutcome outcome_;
};

}  // namespace

CommandLineOutcome readCommandLine(std::span<const char* const> argv, std::string_view version,
                                   std::string_view buildTime) {
  CommandLineOutcome outcome = Parser(argv).run();
  if (!outcome.exitStatus && outcome.options.version) {
    outcome.standardOutput =
        format("Skribel Companion App\nVersion:    %s\nBuild Time: %s\n", version, buildTime);
    outcome.exitStatus = kVersionStatus;
  }
  return outcome;
}

}  // namespace skribel
