#include "core/log_destination.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "core/logger.h"
#include "core/standard_streams.h"
#include "core/system_error.h"

namespace skribel {

namespace {
// Windows' C runtime names the two flags differently, and would otherwise write each line
// feed as a carriage return and a line feed.
#if defined(_WIN32)
constexpr int kNotInherited = O_NOINHERIT;
constexpr int kBytesAsTheyAre = O_BINARY;
#else
constexpr int kNotInherited = O_CLOEXEC;
constexpr int kBytesAsTheyAre = 0;
#endif
}  // namespace

Result<void> chooseLogDestination(std::string_view logFile, const char* quiet) {
  if (!logFile.empty()) {
    const std::string path(logFile);
    int fd;
    do {
      // Close-on-exec: the typing backend's child processes must not hold the log open.
      fd =
          ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | kNotInherited | kBytesAsTheyAre, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return systemError("open " + path, errno);
    Logger::instance().setOutput(fd, /*owned=*/true);
  } else if (quiet != nullptr && std::string_view(quiet) == "1") {
    Logger::instance().setOutput(-1);
  } else {
    const DefaultLogOutput output = defaultLogOutput();
    Logger::instance().setOutput(output.fd, output.owned);
  }
  return {};
}

}  // namespace skribel
