#pragma once

#include <chrono>
#include <string>

namespace skribel {

// Run-time settings, fixed at start-up. No option, variable or file changes them.
struct Config {
  int Port = 8080;                       // the first port probed
  int PortRange = 10;                    // how many ports are probed
  std::string ServerHost;                // unused
  std::chrono::seconds Timeout{5};       // grace for stopping the HTTP server
  std::chrono::seconds StatusUpdate{2};  // unused
};

inline Config NewConfig() { return Config{}; }

}  // namespace skribel
