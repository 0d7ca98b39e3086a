#pragma once

#include <cstddef>
#include <memory>

#include "net/connection.h"
#include "net/connection_registry.h"
#include "net/late_answers.h"
#include "net/router.h"
#include "net/server_asio.h"

namespace skribel {

// What serving a connection needs of its server.
struct ServingContext {
  const Router& router;
  std::size_t maxBodyBytes;
  ConnectionRegistry& registry;
  LateAnswers& lateAnswers;  // brings back the answers of handlers that answer later
};

// Serves the requests of one connection, one after another, until the client or a shutdown
// closes it; then takes it off the registry. Runs on the connection's network thread.
asio::awaitable<void> serveConnection(std::shared_ptr<Connection> connection,
                                      const ServingContext& server);

}  // namespace skribel
