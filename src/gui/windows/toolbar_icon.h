#pragma once

#include <windows.h>

namespace skribel::win32 {

// The application icon, drawn from "toolbar-icon.png" (the 24×24 1-bit grayscale picture the
// Linux build shows), compiled in: null when it cannot be made.
HICON toolbarIcon();

}  // namespace skribel::win32
