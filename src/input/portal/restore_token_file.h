#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace skribel {

// Where the desktop portal's restore token waits for the next run:
// $XDG_STATE_HOME/skribel-companion/portal-restore-token, with XDG_STATE_HOME defaulting to
// ~/.local/state. Empty when neither names an absolute directory.
std::filesystem::path restoreTokenPath();

// The token kept in `path`, if there is one.
std::optional<std::string> readRestoreToken(const std::filesystem::path& path);

// Keeps `token` in `path`, readable and writable by its owner only (it lets a program type
// without asking), in a directory only the owner can enter; an empty token removes the file.
Result<void> writeRestoreToken(const std::filesystem::path& path, const std::string& token);

}  // namespace skribel
