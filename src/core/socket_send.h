#pragma once

#include <sys/types.h>

#include <cstddef>

namespace skribel {

// send(2) that never raises SIGPIPE, so that a peer that has gone costs an EPIPE and not the
// process. Linux has a flag for the call, macOS an option for the socket; Windows has no
// SIGPIPE.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size, int flags = 0);

// Sends what the socket takes at once, without waiting and without a signal: the bytes sent, or
// -1 with errno set (EAGAIN or EWOULDBLOCK when it takes nothing now).
ssize_t sendAvailable(int socket, const void* data, std::size_t size);

}  // namespace skribel
