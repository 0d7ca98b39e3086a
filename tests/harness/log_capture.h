#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skribel::testing {

// The messages of a log text in order, each without its "YYYY/MM/DD HH:MM:SS " stamp. A line
// whose stamp is malformed comes back whole, prefixed with "unstamped: ", and a last line
// without its line feed is prefixed with "unterminated: ", so that a comparison with the
// expected messages shows them.
std::vector<std::string> logMessages(std::string_view logText);

// Sends the process log into a pipe for the life of this object, then back to standard
// error. Holds what fits in a pipe (64 KiB on Linux), enough for a test's few lines.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages logged so far.
  std::vector<std::string> messages();

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::string received_;
};

}  // namespace skribel::testing
