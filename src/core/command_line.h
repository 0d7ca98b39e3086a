#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skribel {

// The options the program takes.
struct CommandLineOptions {
  std::string logFile;  // empty: no log file
  bool version = false;
};

// What the command line asks of the process: either the options to start with, or the end of
// the process with its status and the text for the standard streams (help, version, or an
// error).
struct CommandLineOutcome {
  CommandLineOptions options;
  std::optional<int> exitStatus;  // set when the process ends here
  std::string standardOutput;
  std::string standardError;
};

// Reads `argv` (the program's invocation name first) the way the program's option syntax
// defines it, and answers a help or version request or a parse error.
CommandLineOutcome readCommandLine(std::span<const char* const> argv, std::string_view version,
                                   std::string_view buildTime);

}  // namespace skribel
