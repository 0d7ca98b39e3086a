#include "input/wayland/xwayland_clients.h"

#include <thread>

#include "input/x11_client_ping.h"
#include "input/x11_display.h"

namespace skribel {

struct XWaylandClients::Connection {
  Connection(std::unique_ptr<X11Display> opened, const TypingOptions& options)
      : display(std::move(opened)), client(*display, options) {}

  std::unique_ptr<X11Display> display;
  X11ClientPing client;
};

XWaylandClients::XWaylandClients(const TypingOptions& options) : options_(options) {}

XWaylandClients::~XWaylandClients() = default;

void XWaylandClients::newText() {
  if (connection_) connection_->client.forgetClient();
  triedToConnect_ = false;
}

void XWaylandClients::waitUntilKeysHandled(std::chrono::steady_clock::time_point lastKey,
                                           bool mayConnect) {
  // XWayland ended, or restarted: a later text connects to the one there is then.
  if (connection_ && connection_->display->lost()) connection_.reset();
  if (!connection_ && mayConnect && !triedToConnect_) {
    triedToConnect_ = true;
    if (auto display = X11Display::open()) {
      connection_ = std::make_unique<Connection>(std::move(*display), options_);
    }
  }
  // The connection reads no events of its own beyond the client's answer.
  if (connection_ && connection_->client.waitUntilHandled(lastKey, [](const XEvent&) {}).ok()) {
    return;
  }
  std::this_thread::sleep_until(lastKey + options_.settleTime);
}

}  // namespace skribel
