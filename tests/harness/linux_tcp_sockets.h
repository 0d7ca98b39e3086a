#pragma once

#include <sys/types.h>

#include "harness/http_client.h"

namespace skribel::testing {

// What the kernel says of the sockets on loopback (/proc/net/tcp and tcp6, /proc/<pid>/fd):
// what a test waits on to know the program has a request, or has begun to shut down, rather
// than on what the program logs of it.

// Whether the program serving `serverPort` has read every byte `client` sent it: its end of the
// connection holds none of them unread.
bool readByServer(const HttpClient& client, int serverPort);
// Waits up to ten seconds for readByServer.
bool waitUntilReadByServer(const HttpClient& client, int serverPort);

// Whether process `pid` has a socket listening on TCP `port`.
bool listening(pid_t pid, int port);
// Waits up to ten seconds until it has one: the program logs that its server starts just
// before the server listens.
bool waitUntilListening(pid_t pid, int port);
// Waits up to ten seconds until it has none: it has begun to shut down, or has ended. Unlike a
// refused connection, this holds while another program takes the port.
bool waitUntilNotListening(pid_t pid, int port);

}  // namespace skribel::testing
