#include "gui/windows/win32_controls.h"

#include <algorithm>
#include <string>

#include "gui/windows/win32_text.h"

namespace skribel::win32 {

HFONT messageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
  return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

HWND createLabel(HWND parent, std::string_view text, int id) {
  return ::CreateWindowExW(0, L"STATIC", wide(text).c_str(),
                           WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

HWND createButton(HWND parent, std::string_view text, int id) {
  return ::CreateWindowExW(0, L"BUTTON", wide(text).c_str(),
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

SIZE textExtent(HWND control) {
  const std::wstring text = wide(windowText(control));
  const HDC dc = ::GetDC(control);
  const HGDIOBJ previous =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT bounds{};
  ::DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &bounds,
              DT_CALCRECT | DT_NOPREFIX | DT_LEFT);
  ::SelectObject(dc, previous);
  ::ReleaseDC(control, dc);
  return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

SIZE buttonExtent(HWND button, UINT dpi) {
  const SIZE text = textExtent(button);
  return {std::max<LONG>(text.cx + scaled(24, dpi), scaled(75, dpi)),
          std::max<LONG>(text.cy + scaled(10, dpi), scaled(25, dpi))};
}

void applyFont(HWND window, HFONT font) {
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM font) -> BOOL {
        ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
}

}  // namespace skribel::win32
