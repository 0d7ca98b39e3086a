#include <fcntl.h>
#include <io.h>

#include "gui/common/window_platform.h"

namespace skribel {

namespace {
// The C runtime writes the standard streams in text mode, each line feed as a carriage return
// and a line feed: the version lines, the usage text and the log keep their bytes as on the
// other systems. Set as the program starts, before anything is written.
const bool kStreamsAsBytes = [] {
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  return true;
}();
}  // namespace

// Every session a user starts a program in has a desktop to show the window on.
Result<WindowPlatform> findWindowPlatform(const EnvironmentLookup&) {
  (void)kStreamsAsBytes;
  return WindowPlatform{};
}

}  // namespace skribel
