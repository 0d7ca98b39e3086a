#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "input/typing_options.h"
#include "input/typist.h"

namespace skribel {

struct ChosenTypist {
  std::unique_ptr<Typist> typist;
  std::string announcement;  // the log line that tells the user how typing works here
};

// The way to type in this session, chosen from the environment as it is now. In a Wayland
// session (WAYLAND_DISPLAY set): the compositor's virtual keyboard where it offers one
// (wlroots compositors), else the remote desktop of the desktop portal (GNOME, KDE). Else,
// or when neither serves, the X display in DISPLAY (on Wayland, XWayland reaches X11 windows
// only). Otherwise an error that names what each way lacks.
Result<ChosenTypist> chooseTypist(const TypingOptions& options);

}  // namespace skribel
