#pragma once

#include <memory>

namespace skribel {

// The XEmbed system tray of an X display's default screen: whether a tray manager owns the
// selection _NET_SYSTEM_TRAY_S<screen>, and the MANAGER announcement a new one sends to the
// root window. On a connection of its own, kept apart from Qt's (X11 headers and Qt's do not
// mix in one translation unit).
class X11TraySelection {
 public:
  // Null when the display (DISPLAY) cannot be opened.
  static std::unique_ptr<X11TraySelection> open();
  ~X11TraySelection();
  X11TraySelection(const X11TraySelection&) = delete;
  X11TraySelection& operator=(const X11TraySelection&) = delete;

  // The connection's descriptor: readable when events may have come.
  int descriptor() const;
  // Whether a tray manager owns the selection now.
  bool owned();
  // Reads the events that came; true when a tray manager has announced itself among them.
  bool announced();

 private:
  struct Connection;
  explicit X11TraySelection(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace skribel
