#include "input/portal/restore_token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "core/system_error.h"
#include "core/text_format.h"

namespace skribel {

namespace {

constexpr std::size_t kLongestToken = 4096;

std::filesystem::path absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

std::filesystem::path restoreTokenPath() {
  // A relative XDG_STATE_HOME is invalid and ignored.
  std::filesystem::path state = absoluteFromEnvironment("XDG_STATE_HOME");
  if (state.empty()) {
    const auto home = absoluteFromEnvironment("HOME");
    if (home.empty()) return {};
    state = home / ".local" / "state";
  }
  return state / "skribel-companion" / "portal-restore-token";
}

std::optional<std::string> readRestoreToken(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string token;
  std::getline(in, token, '\0');
  if (token.empty() || token.size() > kLongestToken) return std::nullopt;
  return token;
}

Result<void> writeRestoreToken(const std::filesystem::path& path, const std::string& token) {
  std::error_code error;
  if (token.empty()) {
    std::filesystem::remove(path, error);
    if (error) return Error(format("cannot remove %q: %s", path.string(), error.message()));
    return {};
  }
  const auto directory = path.parent_path();
  std::filesystem::create_directories(directory, error);
  if (error) return Error(format("cannot create %q: %s", directory.string(), error.message()));
  ::chmod(directory.c_str(), 0700);

  // A file of its own renamed over the old one: a reader never sees half a token, and the
  // mode is right from the first byte.
  const std::string partial = path.string() + ".partial";
  const int fd =
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error(format("cannot write %q: %s", partial, systemErrorText(errno)));
  ::fchmod(fd, 0600);
  std::size_t written = 0;
  while (written < token.size()) {
    const ssize_t got = ::write(fd, token.data() + written, token.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    written += static_cast<std::size_t>(got);
  }
  const bool complete = written == token.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!complete || std::rename(partial.c_str(), path.c_str()) != 0) {
    const std::string reason = systemErrorText(errno);
    ::unlink(partial.c_str());
    return Error(format("cannot write %q: %s", path.string(), reason));
  }
  return {};
}

}  // namespace skribel
