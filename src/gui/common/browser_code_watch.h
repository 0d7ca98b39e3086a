#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_manager.h"
#include "gui/common/pairing_details.h"

namespace skribel {

// Keeps a browser code from staying on screen once it can no longer pair: its key becomes the
// paired phone's own for a day, so a photo or a screen share of a spent code, with a session
// token read off the network, would type on the computer. The window replaces the code as
// soon as a phone pairs with it and when it expires. The app's code carries no key and stays
// until the next refresh.
//
// Each front end keeps one on its GUI thread and asks it after every code it shows, every
// pairing (the device count's refresh) and at the time it names.
class BrowserCodeWatch {
 public:
  explicit BrowserCodeWatch(const AuthManager& store) : store_(store) {}

  // The window now shows a code of `kind` carrying `token`.
  void shown(CodeKind kind, std::string token);
  // The window shows something else (an error), or nothing worth watching.
  void cleared() { token_.clear(); }

  struct Verdict {
    bool replace = false;  // refresh now: the code shown can no longer pair
    // When to ask again while it can; none when nothing is watched.
    std::optional<std::chrono::milliseconds> askAgainIn;
  };
  Verdict check() const;

 private:
  const AuthManager& store_;
  std::string token_;  // of the browser code shown; empty when none is
};

}  // namespace skribel
