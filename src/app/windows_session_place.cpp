#include "app/session_instance.h"

namespace skribel {

// Windows keeps no claim yet, so every start runs as it would alone. A named mutex and a named
// pipe in the login session's namespace would do what the lock and socket do elsewhere.
Result<SessionClaim> claimSession(const std::filesystem::path& /*runtimeDirectory*/,
                                  std::chrono::milliseconds /*patience*/) {
  return Error("one program per session is not kept on Windows");
}

}  // namespace skribel
