#include <fcntl.h>
#include <io.h>
#include <winsock2.h>

#include <cerrno>

#include "core/descriptors.h"

namespace skribel {

namespace {

// Winsock reports through WSAGetLastError; callers read errno, as on the other systems.
int failWithSocketError() {
  switch (::WSAGetLastError()) {
    case WSAEAFNOSUPPORT:
      errno = EAFNOSUPPORT;
      break;
    case WSAEPROTONOSUPPORT:
      errno = EPROTONOSUPPORT;
      break;
    case WSAEMFILE:
      errno = EMFILE;
      break;
    case WSAENOBUFS:
      errno = ENOBUFS;
      break;
    default:
      errno = EIO;
  }
  return -1;
}

}  // namespace

// Windows makes handles that no child inherits in one step, so nothing waits for a turn.
std::unique_lock<std::mutex> holdSpawnTurn() {
  static std::mutex turn;
  return std::unique_lock(turn);
}

int openPipe(int ends[2]) { return ::_pipe(ends, 64 * 1024, _O_BINARY | _O_NOINHERIT); }

// A SOCKET is a kernel handle, whose value fits in 32 bits (Windows shares handles with
// 32-bit processes), so it travels as an int like a descriptor elsewhere.
int openSocket(int family, int type, int protocol) {
  const SOCKET socket = ::WSASocketW(family, type, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return failWithSocketError();
  return static_cast<int>(socket);
}

void closeSocket(int socket) {
  const int error = errno;
  ::closesocket(static_cast<SOCKET>(socket));
  errno = error;
}

void keepFromChildren(int socket) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(socket)),
                         HANDLE_FLAG_INHERIT, 0);
}

int duplicateSocket(int) {
  errno = ENOTSUP;
  return -1;
}

std::size_t listenerShares(std::size_t) { return 1; }

// Sockets are handles, limited by memory rather than by a count.
std::optional<std::size_t> openDescriptorLimit() { return std::nullopt; }

}  // namespace skribel
