#include "net/http_server.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <mutex>
#include <thread>
#include <vector>

#include "net/connection_registry.h"
#include "net/descriptor_budget.h"
#include "net/late_answers.h"
#include "net/listener.h"
#include "net/serve_connection.h"
#include "net/tcp_listener.h"

namespace skribel {

namespace {

ConnectionRegistry makeRegistry(const HttpServerLimits& limits) {
  const DescriptorBudget budget = descriptorBudget(openFileLimit());
  return ConnectionRegistry(std::min(limits.maxConnections, budget.connections), budget.refusals);
}

}  // namespace

class HttpServer::Impl {
 public:
  Impl(int port, Router router, HttpServerLimits limits)
      : port_(port),
        router_(std::move(router)),
        registry_(makeRegistry(limits)),
        serving_{router_, limits.maxBodyBytes, registry_, lateAnswers_},
        contexts_(makeContexts()),
        listeners_(makeListeners(contexts_)) {}

  ~Impl() {
    // Before the contexts go: dropping a waiting connection ends its coroutine through them.
    lateAnswers_.close();
  }

  Result<int> listen() {
    std::lock_guard lock(mutex_);
    tcp::acceptor& acceptor = listeners_.front()->acceptor;
    if (!acceptor.is_open()) {
      Result<TcpListener> listener = TcpListener::listenOnAllAddresses(port_);
      if (!listener) return listener.error();
      if (Result<void> adopted = listeners_.front()->adopt(listener->fd(), port_); !adopted) {
        return adopted.error();
      }
      listener->release();
    }
    return static_cast<int>(acceptor.local_endpoint().port());
  }

  Result<void> listenAndServe() {
    if (registry_.shuttingDown()) return {};
    if (Result<int> port = listen(); !port) return port.error();
    return serve();
  }

  Result<void> serve() {
    {
      std::lock_guard lock(mutex_);
      if (registry_.shuttingDown()) return closeUnserved();
      if (Result<void> shared = shareListener(); !shared) return shared;
      running_ = true;
      for (auto& context : contexts_) keepRunning_.push_back(asio::make_work_guard(*context));
    }
    for (auto& listener : listeners_) {
      asio::co_spawn(listener->acceptor.get_executor(),
                     acceptConnections(*listener, registry_,
                                       [this](std::shared_ptr<Connection> connection) {
                                         const auto executor = connection->socket.get_executor();
                                         asio::co_spawn(
                                             executor,
                                             serveConnection(std::move(connection), serving_),
                                             asio::detached);
                                       }),
                     asio::detached);
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < contexts_.size(); ++i) {
      threads.emplace_back([context = contexts_[i].get()] { context->run(); });
    }
    contexts_.front()->run();
    for (std::thread& thread : threads) thread.join();
    return {};
  }

  Result<void> shutdown(std::chrono::steady_clock::time_point deadline) {
    {
      std::lock_guard lock(mutex_);
      registry_.beginShutdown();
      if (!running_) return closeUnserved();
      for (auto& listener : listeners_) {
        asio::post(listener->acceptor.get_executor(),
                   [&listener = *listener] { listener.close(); });
      }
    }
    const bool drained = registry_.waitUntilEmpty(deadline);
    std::lock_guard lock(mutex_);
    if (!drained) {
      // Posted, not called: each context first runs the listener's close posted above.
      for (auto& context : contexts_) {
        asio::post(*context, [context = context.get()] { context->stop(); });
      }
    }
    // With every connection closed, the contexts run out of work rather than stop: a
    // connection that the reactor accepted as the listener closed still has its completion
    // queued, which must run to close it; a stopped context would leave its client waiting on
    // a socket that nobody serves.
    for (auto& guard : keepRunning_) guard.reset();
    if (!drained) return Error("context deadline exceeded");
    return {};
  }

 private:
  using Contexts = std::vector<std::unique_ptr<asio::io_context>>;
  using Listeners = std::vector<std::unique_ptr<Listener>>;

  static Contexts makeContexts() {
    Contexts contexts;
    for (std::size_t i = 0; i < networkThreadCount(); ++i) {
      // One thread runs each context, so the scheduler may skip waking others.
      contexts.push_back(std::make_unique<asio::io_context>(1));
    }
    return contexts;
  }

  static Listeners makeListeners(const Contexts& contexts) {
    Listeners listeners;
    for (const auto& context : contexts) listeners.push_back(std::make_unique<Listener>(*context));
    return listeners;
  }

  // Requires mutex_. Gives every listener but the first a descriptor of the first's socket.
  Result<void> shareListener() {
    tcp::acceptor& first = listeners_.front()->acceptor;
    if (!first.is_open()) return Error("failed to serve: not listening");
    for (std::size_t i = 1; i < listeners_.size(); ++i) {
      if (listeners_[i]->acceptor.is_open()) continue;
      if (Result<void> shared = listeners_[i]->share(first); !shared) return shared;
    }
    return {};
  }

  // Requires mutex_.
  Result<void> closeUnserved() {
    for (auto& listener : listeners_) listener->close();
    return {};
  }

  const int port_;
  const Router router_;
  ConnectionRegistry registry_;
  LateAnswers lateAnswers_;
  const ServingContext serving_;

  std::mutex mutex_;  // guards running_, keepRunning_ and opening the listeners
  bool running_ = false;
  // Keep the contexts running while serving; released once every connection has closed.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;

  // Destroyed in reverse order, the contexts last: destroying them ends the coroutines left on
  // them, which take their connections off the registry above.
  Contexts contexts_;
  Listeners listeners_;  // one per context
};

HttpServer::HttpServer(int port, Router router, HttpServerLimits limits)
    : impl_(std::make_unique<Impl>(port, std::move(router), limits)) {}

HttpServer::~HttpServer() = default;

Result<void> HttpServer::ListenAndServe() { return impl_->listenAndServe(); }

Result<int> HttpServer::Listen() { return impl_->listen(); }

Result<void> HttpServer::Serve() { return impl_->serve(); }

Result<void> HttpServer::Shutdown(std::chrono::steady_clock::time_point deadline) {
  return impl_->shutdown(deadline);
}

}  // namespace skribel
