#pragma once

namespace skribel {

// The session is ending (log-off, shut-down, restart), as a program's windows learn it through
// WM_ENDSESSION: a console program with windows gets that message in place of the console's
// log-off and shut-down events. Runs the same shutdown as those events (the task given to
// watchTerminationSignals, with SIGTERM, unless a signal came first) and waits for it to end
// the process: Windows ends it once the window has answered.
[[noreturn]] void shutDownForSessionEnd();

}  // namespace skribel
