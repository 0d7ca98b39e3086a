#include <windows.h>
// After windows.h, which it needs.
#include <io.h>

#include <algorithm>

#include "harness/pipe_reading.h"

namespace skribel::testing {

// Windows' anonymous pipes have no mode that reads without waiting: what they hold is asked
// first, and no more is read.
void readWhatIsThere(int readEnd, std::string& into) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(readEnd));
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    const int n =
        ::_read(readEnd, buffer, static_cast<unsigned>(std::min<DWORD>(available, sizeof buffer)));
    if (n <= 0) return;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

void closePipeEnd(int end) { ::_close(end); }

}  // namespace skribel::testing
