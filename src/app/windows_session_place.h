#pragma once

#include <memory>
#include <string_view>

#include "app/session_instance.h"
#include "core/error.h"

namespace skribel {

// The place named `name` of the login session this process runs in, for the user it runs as:
// the mutex "Local\<name>-<user's SID>" in the session's own namespace, and the named pipe
// "\\.\pipe\<name>-<session id>-<user's SID>" (pipe names are machine-wide), which only this
// machine's programs may open. Another user, or another session of the same user, has a place
// of its own. Windows gives an abandoned mutex to the next process that waits for it, so a
// program that crashed blocks nothing.
//
// A mutex belongs to the thread that took it: the lock is let go of when that thread ends or
// the listener is destroyed on it (the program takes it on its main thread, which lasts as
// long as the process). The same thread taking the lock again would get it again, so two claims
// meet only from different threads.
Result<std::unique_ptr<SessionPlace>> sessionPlaceNamed(std::string_view name);

}  // namespace skribel
