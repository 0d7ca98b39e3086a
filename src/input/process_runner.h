#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace skribel {

// The path of the program `name` would run: `name` itself when it holds a slash, else the
// first executable regular file of that name in the directories of PATH.
Result<std::string> findProgram(std::string_view name);

// Runs a program found by findProgram with `args`, the process's environment and working
// directory, its output and errors discarded, and waits for it with no time limit. Its standard
// input is `input`, closed after the last byte, or the null device when there is none. Fails
// with "exit status N" when it ends with another status than 0; the program's own messages
// never reach the error.
Result<void> runProgram(std::string_view name, const std::vector<std::string>& args,
                        std::optional<std::string_view> input = std::nullopt);

}  // namespace skribel
