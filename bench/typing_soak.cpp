// A soak of the Linux typing backends: random events (texts of characters from every Unicode
// plane a keymap can hold, NEWLINE and BACKSPACE) typed into a recording client, through X11
// on an Xvfb of its own and through the virtual keyboard on a headless sway of its own. It
// reports whether the client read exactly what was sent, whether a modifier or key was left
// down, and on X11 whether a keycode was left remapped. Not a test: see bench/RESULTS.md.
//
//   typing_soak [EVENTS] [SEED]     (10000 events, seed 1 by default)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "harness/wayland/sway_server.h"
#include "harness/wayland/wayland_recorder_client.h"
#include "harness/x11/key_recorder_client.h"
#include "harness/x11/xvfb_server.h"
#include "input/linux_injector.h"
#include "input/process_runner.h"

namespace skribel {
namespace {

struct Event {
  enum class Kind { text, newline, backspace } kind;
  std::string text;
};

// A character of plane 0, 1, 2, 3, 14, 15 or 16 that can stand in a keymap: no control
// character, surrogate or noncharacter.
char32_t randomCharacter(std::mt19937& random) {
  static constexpr char32_t kPlanes[] = {0, 1, 2, 3, 14, 15, 16};
  for (;;) {
    const char32_t plane = kPlanes[random() % std::size(kPlanes)];
    const char32_t c = (plane << 16) | (random() & 0xffff);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) continue;
    if (c >= 0xd800 && c < 0xe000) continue;
    if ((c & 0xfffe) == 0xfffe || (c >= 0xfdd0 && c < 0xfdf0)) continue;
    return c;
  }
}

std::vector<Event> randomEvents(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Event> events;
  for (int i = 0; i < count; ++i) {
    const unsigned roll = random() % 10;
    if (roll == 0) {
      events.push_back({Event::Kind::newline, {}});
    } else if (roll == 1) {
      events.push_back({Event::Kind::backspace, {}});
    } else {
      std::string text;
      // Mostly ASCII, as people type, with a character from elsewhere now and then.
      for (unsigned n = 1 + random() % 12; n > 0; --n) {
        const char32_t c = random() % 4 == 0 ? randomCharacter(random) : 0x20 + random() % 95;
        utf8::append(text, c);
      }
      events.push_back({Event::Kind::text, std::move(text)});
    }
  }
  return events;
}

struct Figures {
  std::size_t characters = 0;
  double seconds = 0;
  int failedEvents = 0;
  int wrongEvents = 0;  // events whose keys the client read as another text
  std::size_t keysLeftDown = 0;
  bool modifierLeft = false;
  std::string firstWrong;  // the first wrong events, for the report
};

std::string codePoints(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X ", static_cast<unsigned>(d.codePoint));
    out += name;
    i += d.width;
  }
  return out;
}

// What a client reads for one event: its text, "\r" for Return and "\b" for BackSpace.
std::string expectedText(const Event& event) {
  return event.kind == Event::Kind::newline     ? "\r"
         : event.kind == Event::Kind::backspace ? "\b"
                                                : event.text;
}

// Types the events one by one, each read back by the client before the next: the time counts
// those round trips too, so it says how long the soak took, not how fast typing is.
Figures soak(const std::vector<Event>& events, LinuxInjector& injector,
             const std::function<std::vector<testing::RecordedKey>()>& take) {
  Figures figures;
  std::map<unsigned, int> down;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t n = 0; n < events.size(); ++n) {
    const Event& event = events[n];
    const Result<void> typed = event.kind == Event::Kind::newline ? injector.injectNewline()
                               : event.kind == Event::Kind::backspace
                                   ? injector.injectBackspace()
                                   : injector.injectText(event.text);
    if (!typed) ++figures.failedEvents;
    std::vector<testing::RecordedKey> keys;
    try {
      keys = take();
    } catch (const std::exception& e) {
      figures.firstWrong += "  the client stopped after event " + std::to_string(n) + " (" +
                            codePoints(event.text) + "): " + e.what() + "\n";
      break;
    }
    for (const auto& key : keys) down[key.keycode] += key.press ? 1 : -1;
    const std::string expected = expectedText(event);
    const std::string received = testing::RecorderProcess::textOf(keys);
    figures.characters += utf8::codePoints(expected).size();
    if (received == expected) continue;
    if (figures.wrongEvents++ < 5) {
      figures.firstWrong += "  event " + std::to_string(n) + ": sent " + codePoints(expected) +
                            "read " + codePoints(received) + "\n";
    }
  }
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& [keycode, presses] : down) figures.keysLeftDown += presses != 0;
  return figures;
}

void print(const char* backend, int events, const Figures& f, const std::string& remapped) {
  std::printf(
      "%-28s %6d events %7zu characters %6.1f s  failed %d  read wrong %d"
      "  keys left down %zu  modifier left %s  keycodes left remapped %s\n",
      backend, events, f.characters, f.seconds, f.failedEvents, f.wrongEvents, f.keysLeftDown,
      f.modifierLeft ? "yes" : "no", remapped.c_str());
  std::printf("%s", f.firstWrong.c_str());
}

std::vector<KeySym> keyboardMapping(Display* display) {
  int low = 0, high = 0, perKeycode = 0;
  XDisplayKeycodes(display, &low, &high);
  KeySym* symbols =
      XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perKeycode);
  std::vector<KeySym> mapping(symbols, symbols + (high - low + 1) * perKeycode);
  XFree(symbols);
  return mapping;
}

void soakX11(const std::vector<Event>& events) {
  testing::XvfbServer server;
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  testing::KeyRecorder recorder(server.display());
  if (!runProgram("setxkbmap", {"us"})) std::fprintf(stderr, "setxkbmap failed\n");
  Display* display = XOpenDisplay(server.display().c_str());
  const std::vector<KeySym> before = keyboardMapping(display);
  Figures figures;
  {
    LinuxInjector injector;
    figures = soak(events, injector, [&] { return recorder.take(); });
  }
  // Caps Lock and Num Lock aside, as a user may have them on.
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  figures.modifierLeft = (state.base_mods | state.latched_mods) != 0;
  std::size_t changed = 0;
  const std::vector<KeySym> after = keyboardMapping(display);
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    changed += before[i] != after[i];
  XCloseDisplay(display);
  print("X11 (Xvfb, XTest)", static_cast<int>(events.size()), figures,
        std::to_string(changed) + " of " + std::to_string(before.size()) + " keysyms");
}

void soakWayland(const std::vector<Event>& events) {
  std::unique_ptr<testing::SwayServer> server;
  try {
    server = std::make_unique<testing::SwayServer>();
  } catch (const testing::SwayUnavailable& unavailable) {
    std::fprintf(stderr, "no headless sway here: %s\n", unavailable.what());
    return;
  }
  setenv("WAYLAND_DISPLAY", server->socket().c_str(), 1);
  unsetenv("DISPLAY");
  testing::WaylandKeyRecorder recorder(server->socket());
  LinuxInjector injector;
  Figures figures = soak(events, injector, [&] { return recorder.take(); });
  // What the client holds as held down once it has read every key.
  figures.modifierLeft = recorder.modifiers() != 0;
  print("Wayland (sway, virtual kbd)", static_cast<int>(events.size()), figures,
        "(each virtual keyboard has its own keymap)");
}

}  // namespace
}  // namespace skribel

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A recording client that ends shows as an error of the soak, not as a SIGPIPE ending it.
  std::signal(SIGPIPE, SIG_IGN);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  const std::vector<skribel::Event> events = skribel::randomEvents(count, seed);
  skribel::soakX11(events);
  skribel::soakWayland(events);
  return 0;
}
