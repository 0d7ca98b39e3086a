#pragma once

#include <functional>
#include <string>

#include "core/error.h"

namespace skribel {

// An environment variable's value, or null when it is unset: std::getenv, or a table in tests.
using EnvironmentLookup = std::function<const char*(const char*)>;

// How the window is to reach the screen in the session the program was started in.
struct WindowPlatform {
  // Qt's platform plugins to try in this order ("wayland;xcb"); empty to leave the choice to
  // Qt (and to QT_QPA_PLATFORM).
  std::string qtPlatform;
};

// Looked at before anything else starts: a program that could never show its window should
// say so before it probes ports or starts a server. Fails when there is no desktop session to
// show the window in, naming what it looked at.
Result<WindowPlatform> findWindowPlatform(const EnvironmentLookup& environment);

}  // namespace skribel
