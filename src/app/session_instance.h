#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/error.h"

namespace skribel {

// The one program of a desktop session, as later starts find it. It lives in a directory of
// the program's own inside the user's runtime directory (XDG_RUNTIME_DIR), which each login
// session has to itself: a lock that the running program holds while it lives, and a local
// socket on which it answers later starts. Nothing global (no file outside that directory, no
// bus name), so that other users, and tests with runtime directories of their own, never meet.
//
// The lock is released by the system when the process ends, however it ends, so a program
// that crashed leaves at most a dead socket behind, which the next start replaces.
//
// POSIX systems (Linux, macOS) share posix_session_instance.cpp; another system provides
// claimSession for itself (on Windows: a named mutex and a named pipe in the session's
// namespace).
class SessionInstance {
 public:
  virtual ~SessionInstance() = default;

  // Starts answering later starts, on a thread of its own: each asks for the window, and
  // `show` says whether it will be shown; a program that is ending says no, and the later
  // start then waits for this process to end and starts in its place. Call once, after the
  // termination signals are blocked (the thread inherits the block).
  virtual void answerLaterStarts(std::function<bool()> show) = 0;
};

// What a start in a session came to: either this process is the session's program (and
// `instance` holds the lock while it lives), or the running one was asked to show its window
// and will (`instance` is null).
struct SessionClaim {
  std::unique_ptr<SessionInstance> instance;
};

// Claims the session whose runtime directory is `runtimeDirectory`, or asks the program that
// holds it to show its window. A program that holds the lock but does not answer yet (it is
// starting) or will not (it is ending) is waited for up to `patience`; after that the claim
// fails, as it does when the runtime directory cannot hold the program's directory.
Result<SessionClaim> claimSession(const std::filesystem::path& runtimeDirectory,
                                  std::chrono::milliseconds patience);

}  // namespace skribel
