#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace skribel {

// One program per desktop session. The running program holds the session's lock while it lives
// and answers later starts on a local channel: each later start asks it to show its window and,
// once it says it has, ends. Nothing reaches beyond the session and the user: other users, and
// tests with places of their own, never meet.
//
// The lock is released by the system when the process ends, however it ends, so a program
// that crashed leaves nothing that blocks the next start.
//
// What a system provides is a SessionPlace: on POSIX systems (posix_session_place.h) a lock file
// and a local socket in a directory of the program's own in the user's runtime directory
// (XDG_RUNTIME_DIR), which each login session has to itself; on Windows
// (windows_session_place.h) a named mutex in the session's own namespace and a named pipe, both
// named for the session and the user. The exchange over the channel, the waiting and the
// answering thread are the same on every system (session_instance.cpp).

using SessionClock = std::chrono::steady_clock;

// One later start's connection to the running program.
class SessionChannel {
 public:
  virtual ~SessionChannel() = default;
  virtual bool writeAll(std::string_view text) = 0;
  // Reads up to a newline (kept) within the deadline; empty on silence, an end or an error.
  virtual std::string readLine(SessionClock::time_point deadline) = 0;
};

// The running program's end of the channel, held with the session's lock: destroying it lets
// go of both.
class SessionListener {
 public:
  virtual ~SessionListener() = default;
  // Waits for the next later start; null once stop() has been called, or on an error that
  // leaves nothing to wait for.
  virtual std::unique_ptr<SessionChannel> accept() = 0;
  // Ends a wait in accept(), from another thread; accept() returns null from then on.
  virtual void stop() = 0;
};

class SessionPlace {
 public:
  virtual ~SessionPlace() = default;
  // Takes the session's lock without waiting and listens for later starts: the listener, or
  // null when another process holds the lock.
  virtual Result<std::unique_ptr<SessionListener>> claim() = 0;
  // Connects to the program that holds the lock: null when none listens (yet, or any more).
  virtual std::unique_ptr<SessionChannel> connect() = 0;
  // Where the place is, for error messages.
  virtual std::string describe() const = 0;
};

// This system's place for the desktop session the process runs in; an error when there is none
// to meet in (on POSIX systems, no usable runtime directory), and the program then starts as it
// would alone.
Result<std::unique_ptr<SessionPlace>> desktopSessionPlace();

// The one program of a desktop session, as later starts find it.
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

// Claims the session at `place`, or asks the program that holds it to show its window. A
// program that holds the lock but does not answer yet (it is starting) or will not (it is
// ending) is waited for up to `patience`; after that the claim fails, as it does when the place
// cannot be used.
Result<SessionClaim> claimSession(SessionPlace& place, std::chrono::milliseconds patience);

}  // namespace skribel
