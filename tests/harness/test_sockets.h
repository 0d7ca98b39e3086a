#pragma once

// The socket calls of the tests' own network code (the HTTP client, the search for free ports),
// the same on every system. Sockets travel as ints, as core/descriptors.h has them; errors are
// the last socket call's, in the system's words.
#if defined(_WIN32)
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace skribel::testing {

// Waits up to `millis` for `socket` to have bytes to read (or its end), or room to write when
// `forWriting`: 1 when it has, 0 when the time ran out, -1 on an error.
int waitForSocket(int socket, bool forWriting, int millis);

bool connectSocket(int socket, const sockaddr* address, socklen_t length);
bool bindSocket(int socket, const sockaddr* address, socklen_t length);
bool listenOnSocket(int socket);
bool setSocketOption(int socket, int level, int option, int value);
bool socketName(int socket, sockaddr_storage& address);

// What recv answers: the bytes read, 0 at the end, -1 on an error. `peek` leaves them to read.
ssize_t receiveFromSocket(int socket, char* buffer, std::size_t size, bool peek = false);

// Whether the last socket call failed for a reason worth another try (it was interrupted).
bool socketCallInterrupted();
// Whether the last socket call failed because the peer reset the connection.
bool socketCallReset();

// "<operation>: <the system's text for the last socket call's error>".
std::string socketError(const std::string& operation);

}  // namespace skribel::testing
