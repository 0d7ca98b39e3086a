#pragma once

#include <chrono>
#include <string>

struct sd_bus;

namespace skribel::testing {

class GnomeSession;

// The keyboard a GNOME machine has on its seat, which a headless mutter on a machine without
// input devices lacks: this VM has no /dev/input and no uinput. Mutter 43 gives its seat the
// keyboard capability only once a device has sent a key, and a remote desktop session's
// virtual keyboard counts only while that session lasts. So this opens a session of its own on
// org.gnome.Mutter.RemoteDesktop (the compositor's own interface, not the desktop portal),
// presses and releases Shift once, and keeps the session, and with it the seat's keyboard,
// until it goes. Mutter ends a session when its D-Bus client leaves, hence the connection held
// here.
//
// It only gives the seat a keyboard: the program under test knows nothing of it, and still
// types through the desktop portal after the user allowed it in the consent dialog.
class GnomeSeatKeyboard {
 public:
  // Returns once a new Wayland client of the session is offered a keyboard; throws
  // std::runtime_error when mutter refuses the session or the seat gets no keyboard.
  explicit GnomeSeatKeyboard(const GnomeSession& session);
  GnomeSeatKeyboard(const GnomeSeatKeyboard&) = delete;
  GnomeSeatKeyboard& operator=(const GnomeSeatKeyboard&) = delete;
  // Stops the session and returns once the seat has no keyboard any more.
  ~GnomeSeatKeyboard();

  // Whether the seat of the compositor at `waylandSocket` offers a keyboard, waiting up to
  // `limit` for it to become `wanted`.
  static bool seatHasKeyboard(const std::string& waylandSocket, bool wanted,
                              std::chrono::milliseconds limit);

 private:
  void close();

  std::string waylandSocket_;
  sd_bus* bus_ = nullptr;
  std::string session_;  // object path of mutter's session
};

}  // namespace skribel::testing
