#pragma once

#include <windows.h>

#include <string_view>

namespace skribel::win32 {

// Lengths in device-independent units (1/96 inch) at a window's dots per inch.
inline int scaled(int units, UINT dpi) { return MulDiv(units, static_cast<int>(dpi), 96); }

// The message font of the system (what dialogs use), at `dpi`. The caller deletes it.
HFONT messageFont(UINT dpi);

// A plain label as every text of the window is shown: left aligned, never read as markup
// (SS_NOPREFIX: "&" stays "&"), its lines as the text breaks them and no more.
HWND createLabel(HWND parent, std::string_view text, int id = 0);
// A push button with a text and no icon, which tells its parent through WM_COMMAND with `id`.
HWND createButton(HWND parent, std::string_view text, int id);

// The size of a control's text in its font, in pixels: as many lines as it holds.
SIZE textExtent(HWND control);
// A button's natural size: its text with the system's padding.
SIZE buttonExtent(HWND button, UINT dpi);

// Sets `font` on every child of `window`.
void applyFont(HWND window, HFONT font);

}  // namespace skribel::win32
