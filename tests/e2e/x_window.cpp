#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <functional>
#include <memory>

namespace skribel::testing {

namespace {

using DisplayHandle = std::unique_ptr<Display, int (*)(Display*)>;

// Windows come and go between a listing of them and a look at one (a menu closing, a helper
// window of Wine's): a request about a window that has gone fails with BadWindow (BadDrawable,
// or BadMatch for a picture of one being unmapped), for which Xlib's default handler would end
// the test program. Such a request then answers as failed, and the window counts as not there.
XErrorHandler defaultHandler = nullptr;

int ignoreVanishedWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable ||
      error->error_code == BadMatch) {
    return 0;
  }
  return defaultHandler(display, error);
}

DisplayHandle open(const std::string& name) {
  static const bool installed = [] {
    defaultHandler = XSetErrorHandler(ignoreVanishedWindows);
    return true;
  }();
  (void)installed;
  return {XOpenDisplay(name.c_str()), XCloseDisplay};
}

// _NET_WM_NAME, in UTF-8, which Qt sets on every window it makes; else WM_NAME.
std::string windowTitle(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long length = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                         False, XInternAtom(display, "UTF8_STRING", False), &type, &format, &length,
                         &remaining, &data) == Success &&
      data != nullptr && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), length);
  }
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return {};
  title = name;
  XFree(name);
  return title;
}

// The first viewable top-level window for which `wanted` holds; 0 when there is none. Without
// a window manager the top-level windows are the root's own children.
Window findTopLevel(Display* display,
                    const std::function<bool(Window, const XWindowAttributes&)>& wanted) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return 0;
  }
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && wanted(children[i], attributes)) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

Window findWindow(Display* display, const std::string& title) {
  return findTopLevel(display, [&](Window window, const XWindowAttributes&) {
    return windowTitle(display, window) == title;
  });
}

int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

HeldConnection::HeldConnection(const std::string& display)
    : display_(XOpenDisplay(display.c_str())) {}

HeldConnection::~HeldConnection() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

ServerGrab::ServerGrab(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) return;
  XGrabServer(static_cast<Display*>(display_));
  XSync(static_cast<Display*>(display_), False);
}

ServerGrab::~ServerGrab() {
  if (display_ == nullptr) return;
  XUngrabServer(static_cast<Display*>(display_));
  XCloseDisplay(static_cast<Display*>(display_));
}

std::vector<std::uint8_t> Picture::gray() const {
  std::vector<std::uint8_t> luminance(rgb.size() / 3);
  for (std::size_t i = 0; i < luminance.size(); ++i) {
    luminance[i] = static_cast<std::uint8_t>(
        (299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2]) / 1000);
  }
  return luminance;
}

namespace {
std::optional<Picture> capture(Display* display, Window window) {
  XWindowAttributes attributes;
  if (window == 0 || !XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  XImage* image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Picture picture{attributes.width, attributes.height, {}};
  picture.rgb.reserve(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb.push_back(static_cast<std::uint8_t>(channel(pixel, image->red_mask)));
      picture.rgb.push_back(static_cast<std::uint8_t>(channel(pixel, image->green_mask)));
      picture.rgb.push_back(static_cast<std::uint8_t>(channel(pixel, image->blue_mask)));
    }
  }
  XDestroyImage(image);
  return picture;
}
}  // namespace

std::optional<Picture> captureWindow(const std::string& name, const std::string& title) {
  DisplayHandle display = open(name);
  if (!display) return std::nullopt;
  return capture(display.get(), findWindow(display.get(), title));
}

std::optional<Picture> capturePopup(const std::string& name) {
  DisplayHandle display = open(name);
  if (!display) return std::nullopt;
  return capture(display.get(),
                 findTopLevel(display.get(), [](Window, const XWindowAttributes& attributes) {
                   return attributes.override_redirect != 0;
                 }));
}

std::optional<WindowPlace> popupPlace(const std::string& name) {
  DisplayHandle display = open(name);
  if (!display) return std::nullopt;
  XWindowAttributes attributes;
  const Window popup = findTopLevel(display.get(), [&](Window, const XWindowAttributes& found) {
    if (found.override_redirect == 0) return false;
    attributes = found;
    return true;
  });
  if (popup == 0) return std::nullopt;
  return WindowPlace{attributes.x, attributes.y, attributes.width, attributes.height};
}

std::optional<WindowPlace> windowPlace(const std::string& name, const std::string& title) {
  DisplayHandle display = open(name);
  if (!display) return std::nullopt;
  const Window window = findWindow(display.get(), title);
  XWindowAttributes attributes;
  if (window == 0 || !XGetWindowAttributes(display.get(), window, &attributes)) {
    return std::nullopt;
  }
  // Without a window manager a top-level window's position is its place on the screen.
  return WindowPlace{attributes.x, attributes.y, attributes.width, attributes.height};
}

namespace {
// Depth first below `window`: the first viewable window titled `title`.
Window findDescendant(Display* display, Window window, const std::string& title) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    found = windowTitle(display, children[i]) == title
                ? children[i]
                : findDescendant(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}
}  // namespace

std::optional<std::pair<int, int>> dockedWindowCentre(const std::string& name,
                                                      const std::string& title) {
  DisplayHandle display = open(name);
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display.get());
  Window* topLevels = nullptr;
  unsigned count = 0;
  Window unused = 0;
  if (!XQueryTree(display.get(), root, &unused, &unused, &topLevels, &count)) return std::nullopt;
  std::optional<std::pair<int, int>> centre;
  for (unsigned i = 0; i < count && !centre; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), topLevels[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    const Window docked = findDescendant(display.get(), topLevels[i], title);
    if (docked == 0 || !XGetWindowAttributes(display.get(), docked, &attributes)) continue;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display.get(), docked, root, attributes.width / 2, attributes.height / 2,
                          &x, &y, &unused);
    centre = std::pair{x, y};
  }
  if (topLevels != nullptr) XFree(topLevels);
  return centre;
}

bool windowViewable(const std::string& name, const std::string& title) {
  DisplayHandle display = open(name);
  return display && findWindow(display.get(), title) != 0;
}

bool popupViewable(const std::string& name) {
  DisplayHandle display = open(name);
  return display && findTopLevel(display.get(), [](Window, const XWindowAttributes& attributes) {
                      return attributes.override_redirect != 0;
                    }) != 0;
}

bool requestClose(const std::string& name, const std::string& title) {
  DisplayHandle display = open(name);
  if (!display) return false;
  const Window window = findWindow(display.get(), title);
  if (window == 0) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &event);
  XFlush(display.get());
  return true;
}

bool trayHostRunning(const std::string& name) {
  DisplayHandle display = open(name);
  return display &&
         XGetSelectionOwner(display.get(),
                            XInternAtom(display.get(), "_NET_SYSTEM_TRAY_S0", False)) != 0;
}

bool writePng(const Picture& picture, const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

}  // namespace skribel::testing
