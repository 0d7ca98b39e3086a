#pragma once

#include <sys/types.h>

#include <string>

namespace skribel::testing {

// An Xvfb of our own on a display number the server picks (-displayfd), stopped on
// destruction, and ending by itself with its last client. Tests that start one never collide
// with another server on the machine. Keep a connection open before running short-lived
// clients such as setxkbmap: the server would end when they leave.
class XvfbServer {
 public:
  // `screen` is the size and depth of screen 0, as Xvfb's -screen option takes it.
  explicit XvfbServer(const std::string& screen = "320x240x24");
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer();

  const std::string& display() const { return display_; }
  // Ends the server now, as a crash or a logout would.
  void stop();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace skribel::testing
