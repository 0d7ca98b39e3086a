#include "captured_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/logger.h"

namespace skribel::testing {

CapturedLog::CapturedLog() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    Logger::instance().setOutput(writeEnd_);
  }
}

CapturedLog::~CapturedLog() {
  Logger::instance().setOutput(2);
  ::close(readEnd_);
  ::close(writeEnd_);
}

QStringList CapturedLog::messages() {
  char buffer[4096];
  for (ssize_t n; (n = ::read(readEnd_, buffer, sizeof buffer)) > 0;) received_.append(buffer, n);
  QStringList lines;
  constexpr std::size_t kStamp = sizeof "2025/03/14 09:26:53 " - 1;
  for (std::size_t start = 0, end; (end = received_.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines << QString::fromStdString(received_.substr(start + kStamp, end - start - kStamp));
  }
  return lines;
}

}  // namespace skribel::testing
