#include "core/termination_signals.h"

#include <csignal>
#include <string>

namespace skribel {

// In the words of the C library's descriptions, lower-cased, and the same on every system:
// Windows' console events arrive as SIGINT and SIGTERM too. Only C's own signals exist
// everywhere; the others are named where the system has them.
std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupt";
    case SIGTERM:
      return "terminated";
    case SIGABRT:
      return "aborted";
    case SIGSEGV:
      return "segmentation fault";
    case SIGILL:
      return "illegal instruction";
    case SIGFPE:
      return "floating point exception";
#ifdef SIGKILL
    case SIGKILL:
      return "killed";
#endif
#ifdef SIGHUP
    case SIGHUP:
      return "hangup";
#endif
#ifdef SIGQUIT
    case SIGQUIT:
      return "quit";
#endif
#ifdef SIGPIPE
    case SIGPIPE:
      return "broken pipe";
#endif
#ifdef SIGBUS
    case SIGBUS:
      return "bus error";
#endif
#ifdef SIGALRM
    case SIGALRM:
      return "alarm clock";
#endif
#ifdef SIGUSR1
    case SIGUSR1:
      return "user defined signal 1";
#endif
#ifdef SIGUSR2
    case SIGUSR2:
      return "user defined signal 2";
#endif
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace skribel
