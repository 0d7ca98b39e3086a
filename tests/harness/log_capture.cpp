#include "harness/log_capture.h"

#include <cctype>
#include <chrono>
#include <stdexcept>

#include "core/descriptors.h"
#include "core/logger.h"
#include "harness/pipe_reading.h"

namespace skribel::testing {

namespace {
// Digits where the stamp has them, its separators elsewhere.
constexpr std::string_view kStampShape = "0000/00/00 00:00:00 ";

bool hasStamp(std::string_view line) {
  if (line.size() < kStampShape.size()) return false;
  for (std::size_t i = 0; i < kStampShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kStampShape[i] == '0' ? !digit : line[i] != kStampShape[i]) return false;
  }
  return true;
}
}  // namespace

std::vector<std::string> logMessages(std::string_view logText) {
  std::vector<std::string> messages;
  for (std::size_t start = 0; start < logText.size();) {
    std::size_t end = logText.find('\n', start);
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = logText.size();
    const std::string_view line = logText.substr(start, end - start);
    std::string message = hasStamp(line) ? std::string(line.substr(kStampShape.size()))
                                         : "unstamped: " + std::string(line);
    messages.push_back(terminated ? message : "unterminated: " + message);
    start = end + 1;
  }
  return messages;
}

LogCapture::LogCapture() {
  int fds[2];
  if (openPipe(fds) != 0) throw std::runtime_error("pipe failed");
  readEnd_ = fds[0];
  writeEnd_ = fds[1];
  Logger::instance().setOutput(writeEnd_);
}

LogCapture::~LogCapture() {
  messages();  // so that what is still queued does not wait for room in the pipe
  Logger::instance().setOutput(2);
  closePipeEnd(writeEnd_);
  closePipeEnd(readEnd_);
}

std::vector<std::string> LogCapture::messages() {
  using namespace std::chrono_literals;
  // The log is written out by a thread of its own, and may need room in the pipe to finish.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (bool flushed = false; !flushed;) {
    readWhatIsThere(readEnd_, received_);
    flushed = Logger::instance().flush(std::chrono::steady_clock::now() + 10ms) ||
              std::chrono::steady_clock::now() > deadline;
  }
  readWhatIsThere(readEnd_, received_);
  return logMessages(received_);
}

}  // namespace skribel::testing
