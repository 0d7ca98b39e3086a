#include "gui/x11_tray_selection.h"

#include <X11/Xlib.h>

#include <string>

namespace skribel {

struct X11TraySelection::Connection {
  Display* display = nullptr;
  Atom selection = None;
  Atom manager = None;
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

std::unique_ptr<X11TraySelection> X11TraySelection::open() {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(nullptr);
  if (connection->display == nullptr) return nullptr;
  Display* display = connection->display;
  const int screen = DefaultScreen(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  connection->selection = XInternAtom(display, name.c_str(), False);
  connection->manager = XInternAtom(display, "MANAGER", False);
  // A new tray manager announces itself to the root window's StructureNotify listeners.
  XSelectInput(display, RootWindow(display, screen), StructureNotifyMask);
  XFlush(display);
  return std::unique_ptr<X11TraySelection>(new X11TraySelection(std::move(connection)));
}

X11TraySelection::X11TraySelection(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11TraySelection::~X11TraySelection() = default;

int X11TraySelection::descriptor() const { return ConnectionNumber(connection_->display); }

bool X11TraySelection::owned() {
  const bool owner = XGetSelectionOwner(connection_->display, connection_->selection) != None;
  // The round trip may have read an announcement into Xlib's queue, where no readable
  // descriptor would ever point at it again.
  return announced() || owner;
}

bool X11TraySelection::announced() {
  Display* display = connection_->display;
  bool found = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == connection_->manager &&
        static_cast<Atom>(event.xclient.data.l[1]) == connection_->selection) {
      found = true;
    }
  }
  return found;
}

}  // namespace skribel
