// A small X client that takes the keyboard focus and prints every key event it receives, the
// way an application would read it, for tests and benchmarks to compare with what was typed.
//
//   skribel_key_recorder [--no-ping] [--lag-us N]
//
// Lines on standard output:
//   ready WINDOW                     focused and listening
//   P KEYCODE KEYSYM STATE TEXT NS   a key press: the symbol and UTF-8 text (in hex, - for
//   R KEYCODE KEYSYM STATE - NS      none) that Xutf8LookupString gives, and when it was read
//                                    (CLOCK_MONOTONIC, nanoseconds); a key release
//   M N                              the mark N a test sent: every earlier event is printed
// It answers _NET_WM_PING as toolkits do, unless --no-ping; --lag-us spends that long on each
// key event, like a busy application. It ends when its standard input closes, so that it does
// not outlive whatever started it.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "harness/recorder_output.h"

namespace {}  // namespace

int main(int argc, char** argv) {
  bool answerPings = true;
  long lagMicros = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-ping") == 0) answerPings = false;
    if (std::strcmp(argv[i], "--lag-us") == 0 && i + 1 < argc) lagMicros = std::atol(argv[++i]);
  }

  std::setlocale(LC_ALL, "C.UTF-8");
  XSetLocaleModifiers("@im=none");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  const Atom mark = XInternAtom(display, "SKRIBEL_RECORDER_MARK", False);
  if (answerPings) {
    Atom protocols[] = {ping};
    XSetWMProtocols(display, window, protocols, 1);
  } else {
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
  }
  XMapWindow(display, window);
  for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);

  XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
  XIC ic = im != nullptr ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                     XNClientWindow, window, XNFocusWindow, window, nullptr)
                         : nullptr;
  XSync(display, False);
  std::printf("ready %lu\n", window);
  std::fflush(stdout);

  for (;;) {
    if (XPending(display) == 0) {
      pollfd watched[] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) continue;
      if ((watched[1].revents & (POLLIN | POLLHUP)) != 0) {
        char ignored[64];
        if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) return 0;
      }
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (XFilterEvent(&event, None)) continue;
    switch (event.type) {
      case KeyPress:
      case KeyRelease: {
        const auto readAt = std::chrono::steady_clock::now().time_since_epoch();
        if (lagMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(lagMicros));
        char text[64];
        KeySym keysym = NoSymbol;
        int length = 0;
        if (event.type == KeyPress && ic != nullptr) {
          Status status;
          length = Xutf8LookupString(ic, &event.xkey, text, sizeof text, &keysym, &status);
          if (status != XLookupChars && status != XLookupBoth) length = 0;
        } else {
          length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
          if (event.type == KeyRelease) length = 0;
        }
        std::printf("%c %u %lu %u %s %lld\n", event.type == KeyPress ? 'P' : 'R',
                    event.xkey.keycode, keysym, event.xkey.state,
                    skribel::testing::hexText(text, length).c_str(),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(readAt).count()));
        std::fflush(stdout);
        break;
      }
      case ClientMessage:
        if (event.xclient.message_type == mark) {
          std::printf("M %ld\n", event.xclient.data.l[0]);
          std::fflush(stdout);
        } else if (event.xclient.message_type == wmProtocols &&
                   static_cast<Atom>(event.xclient.data.l[0]) == ping && answerPings) {
          event.xclient.window = root;
          XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask,
                     &event);
          XFlush(display);
        }
        break;
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        break;
      default:
        break;
    }
  }
}
