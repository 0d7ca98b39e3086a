#pragma once

#include <string_view>

#include "core/error.h"

namespace skribel {

// Points the process log at its one destination, before any task of the program starts:
// the file `logFile` when it is not empty (opened for appending, created with 0666 less the
// umask, never truncated), else nowhere when `quiet` (the QUIET variable, null when unset) is
// exactly "1", else standard error (on Windows, when standard error leads nowhere, the log file
// that defaultLogOutput names, in standard_streams.h). Fails with the system's reason, such as
// "open /no/such/dir/app.log: no such file or directory".
Result<void> chooseLogDestination(std::string_view logFile, const char* quiet);

}  // namespace skribel
