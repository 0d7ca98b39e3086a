#include "input/x11_client_ping.h"

#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <thread>

namespace skribel {

X11ClientPing::X11ClientPing(X11Display& display, const TypingOptions& options)
    : display_(display), options_(options) {
  wmProtocols_ = XInternAtom(display_.get(), "WM_PROTOCOLS", False);
  netWmPing_ = XInternAtom(display_.get(), "_NET_WM_PING", False);
}

Window X11ClientPing::findClient() {
  Display* dpy = display_.get();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  Window client = None;
  for (Window window = focus;
       window != None && window != PointerRoot && window != display_.root();) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(dpy, window, &protocols, &count) != 0) {
      // The client's own top-level window: it answers pings or it does not.
      if (std::find(protocols, protocols + count, netWmPing_) != protocols + count) client = window;
      XFree(protocols);
      break;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned childCount = 0;
    if (XQueryTree(dpy, window, &root, &parent, &children, &childCount) == 0) break;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  // The focus may have gone away under us; that only means there is no one to ask.
  display_.forgetErrors();
  return client;
}

bool X11ClientPing::isAnswer(const XEvent& event) const {
  const XClientMessageEvent& message = event.xclient;
  return event.type == ClientMessage && message.message_type == wmProtocols_ &&
         message.format == 32 && static_cast<Atom>(message.data.l[0]) == netWmPing_ &&
         message.data.l[1] == serial_;
}

Result<void> X11ClientPing::waitUntilHandled(std::chrono::steady_clock::time_point lastKeyEvent,
                                             const std::function<void(const XEvent&)>& otherEvent) {
  if (auto synced = display_.sync(); !synced) return synced;
  if (!client_) client_ = findClient();
  const Window client = *client_;
  if (client == None) {
    std::this_thread::sleep_until(lastKeyEvent + options_.settleTime);
    return {};
  }

  // The client answers by sending the ping back to the root window.
  Display* dpy = display_.get();
  XSelectInput(dpy, display_.root(), StructureNotifyMask | SubstructureNotifyMask);
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = client;
  ping.xclient.message_type = wmProtocols_;
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(netWmPing_);
  ping.xclient.data.l[1] = ++serial_;
  ping.xclient.data.l[2] = static_cast<long>(client);
  XSendEvent(dpy, client, False, NoEventMask, &ping);
  XFlush(dpy);
  const auto deadline = std::chrono::steady_clock::now() + options_.pingTimeout;
  bool answered = false;
  while (!answered && !display_.lost()) {
    while (!answered && !display_.lost() && XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      answered = isAnswer(event);
      if (!answered) otherEvent(event);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (answered || left.count() <= 0) break;
    pollfd connection{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(left.count()) + 1);
  }
  XSelectInput(dpy, display_.root(), NoEventMask);
  const auto synced = display_.sync();
  display_.forgetErrors();  // the client may be gone
  if (display_.lost()) return synced;
  // A client that let the timeout pass is hung: waiting longer would hold every phone.
  return {};
}

}  // namespace skribel
