#include "core/log_destination.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <cerrno>
#include <string>

#include "core/logger.h"
#include "core/system_error.h"

namespace skribel {

namespace {
// Windows' C runtime names the two flags differently, and would otherwise write each line
// feed as a carriage return and a line feed.
#if defined(_WIN32)
constexpr int kNotInherited = O_NOINHERIT;
constexpr int kBytesAsTheyAre = O_BINARY;
void writeBytesAsTheyAre(int fd) { ::_setmode(fd, O_BINARY); }
#else
constexpr int kNotInherited = O_CLOEXEC;
constexpr int kBytesAsTheyAre = 0;
void writeBytesAsTheyAre(int) {}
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
    writeBytesAsTheyAre(2);
    Logger::instance().setOutput(2);
  }
  return {};
}

}  // namespace skribel
