#pragma once

#include <filesystem>
#include <memory>

#include "app/session_instance.h"
#include "core/error.h"

namespace skribel {

// The place of a desktop session whose runtime directory is `runtimeDirectory`: the directory
// "skribel-companion" in it, made for this user alone (mode 0700) or found so, holding the lock
// file "lock" (held with flock) and the local socket "socket". A directory that another user
// could write to, or that is a link elsewhere, is refused.
Result<std::unique_ptr<SessionPlace>> sessionPlaceIn(const std::filesystem::path& runtimeDirectory);

}  // namespace skribel
