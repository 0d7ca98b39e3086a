#pragma once

#include <windows.h>

namespace skribel::win32 {

// The program's icon, the first of its resources (packaging/windows/skribel-companion.rc), which
// holds it drawn for each size Windows uses at every scale, from 16 to 256 pixels. Null when
// the running module has none, as the tests' programs do. The caller destroys what it gets.

// At `size` pixels: the drawing of that size, or the nearest one scaled.
HICON programIcon(int size);

// For the notification area, at the size it shows icons at the system's scale.
HICON notificationIcon();

}  // namespace skribel::win32
