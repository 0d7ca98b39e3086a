#pragma once

#include <string_view>

#include "net/server_asio.h"

namespace skribel {

// What one try to listen came to: the listening socket, or the step that failed and its error
// as an errno value.
struct ListenAttempt {
  int socket = -1;
  std::string_view failedStep;  // the system call that failed
  int error = 0;
};

// A socket of the address's family listening on `address`, made the system's way; dual-stack
// where the address is IPv6. TcpListener::listenOnAllAddresses chooses the address.
ListenAttempt listenOn(const tcp::endpoint& address);

}  // namespace skribel
