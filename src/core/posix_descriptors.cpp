#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/descriptors.h"

namespace skribel {

namespace {

std::mutex& spawnTurn() {
  static std::mutex turn;
  return turn;
}

bool markCloseOnExec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

// Closes `fd` without losing the errno of the failure that made us give it up.
void closeKeepingErrno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

}  // namespace

std::unique_lock<std::mutex> holdSpawnTurn() { return std::unique_lock(spawnTurn()); }

int openPipe(int ends[2]) {
  const std::lock_guard turn(spawnTurn());
  if (::pipe(ends) != 0) return -1;
  if (markCloseOnExec(ends[0]) && markCloseOnExec(ends[1])) return 0;
  closeKeepingErrno(ends[0]);
  closeKeepingErrno(ends[1]);
  return -1;
}

int openSocket(int family, int type, int protocol) {
  const std::lock_guard turn(spawnTurn());
  const int fd = ::socket(family, type, protocol);
  if (fd < 0 || markCloseOnExec(fd)) return fd;
  closeKeepingErrno(fd);
  return -1;
}

void closeSocket(int socket) { closeKeepingErrno(socket); }

void keepFromChildren(int socket) { markCloseOnExec(socket); }

int duplicateSocket(int socket) { return ::fcntl(socket, F_DUPFD_CLOEXEC, 0); }

std::size_t listenerShares(std::size_t wanted) { return wanted; }

std::optional<std::size_t> openDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace skribel
