#include "input/x11_display.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "core/text_format.h"

// The header for extension writers, whose per-display hooks keep error handling off the
// process-wide handlers. It defines min and max as macros, hence last.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace skribel {

namespace {

// The open connections by Display pointer, for the hooks Xlib calls with a Display only.
std::mutex registryMutex;
std::map<Display*, X11Display*>& registry() {
  static std::map<Display*, X11Display*> displays;
  return displays;
}
XIOErrorHandler previousIOErrorHandler = nullptr;

// The process-wide I/O error handler runs before the per-display exit handler and by default
// prints and exits. For our connections it returns so that the exit handler can take over;
// every other connection keeps the handler that was there before.
int onIOError(Display* display) {
  XIOErrorHandler previous;
  {
    std::lock_guard lock(registryMutex);
    if (registry().count(display) != 0) return 0;
    previous = previousIOErrorHandler;
  }
  return previous != nullptr ? previous(display) : 0;
}

void installIOErrorHandler() {
  std::lock_guard lock(registryMutex);
  // A toolkit may have put its own handler in place since: chain to whatever is there now.
  const XIOErrorHandler previous = XSetIOErrorHandler(onIOError);
  if (previous != onIOError) previousIOErrorHandler = previous;
}

}  // namespace

struct X11DisplayHooks {
  static Bool onProtocolError(Display* display, XErrorEvent* event, xError* wire);
  static void onConnectionLost(Display* display, void* self);
};

Result<std::unique_ptr<X11Display>> X11Display::open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return Error("DISPLAY is not set");
  installIOErrorHandler();
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return Error(format("cannot open X display %q", name));
  return std::unique_ptr<X11Display>(new X11Display(display, name));
}

X11Display::X11Display(Display* display, std::string name)
    : display_(display), name_(std::move(name)) {
  {
    std::lock_guard lock(registryMutex);
    registry()[display_] = this;
  }
  for (int code = 1; code < 256; ++code)
    XESetWireToError(display_, code, X11DisplayHooks::onProtocolError);
  XSetIOErrorExitHandler(display_, X11DisplayHooks::onConnectionLost, this);
}

X11Display::~X11Display() {
  XCloseDisplay(display_);
  std::lock_guard lock(registryMutex);
  registry().erase(display_);
}

Bool X11DisplayHooks::onProtocolError(Display* display, XErrorEvent* event, xError*) {
  // Called inside Xlib with the display locked: no requests from here, only bookkeeping.
  X11Display* self;
  {
    std::lock_guard lock(registryMutex);
    const auto found = registry().find(display);
    if (found == registry().end()) return True;
    self = found->second;
  }
  if (!self->firstError_) {
    char text[160] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    self->firstError_ = format("the X server refused request %d.%d: %s", event->request_code,
                               event->minor_code, text);
  }
  return False;  // handled: Xlib's process-wide error handler is not called
}

void X11DisplayHooks::onConnectionLost(Display* display, void* self) {
  static_cast<X11Display*>(self)->lost_.store(true);
  // Xlib (1.7 to 1.8.12 at least) calls this with the display's mutex released and its user
  // lock taken for the thread that ran into the loss, and once this returns, the Xlib call
  // that ran into it releases the mutex again on its way out. So the user lock is dropped
  // (XUnlockDisplay takes and releases the mutex itself), or the next call from any other
  // thread would wait for it forever; and the mutex is taken back, for that call to release.
  // Without thread support in Xlib both are no-ops.
  XUnlockDisplay(display);
  LockDisplay(display);
}

Result<void> X11Display::check() {
  if (lost()) return Error(format("lost the connection to X display %q", name_));
  if (firstError_) {
    Error error(*firstError_);
    firstError_.reset();
    return error;
  }
  return {};
}

Result<void> X11Display::sync() {
  if (!lost()) XSync(display_, False);
  return check();
}

void X11Display::forgetErrors() { firstError_.reset(); }

}  // namespace skribel
