#include <fcntl.h>
#include <unistd.h>

#include "harness/pipe_reading.h"

namespace skribel::testing {

void readWhatIsThere(int readEnd, std::string& into) {
  ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) {
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

void closePipeEnd(int end) { ::close(end); }

}  // namespace skribel::testing
