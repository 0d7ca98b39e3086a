#include "core/termination_signals.h"

#include <csignal>
#include <string>

namespace skribel {

// The same words on every system: Windows' console events arrive as SIGINT and SIGTERM too.
std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace skribel
