#include "gui/windows/qr_view.h"

#include <algorithm>
#include <utility>

namespace skribel::win32 {

namespace {
constexpr wchar_t kClassName[] = L"SkribelQrCode";
}

HWND QrView::create(HWND parent, QrSymbol symbol, int id) {
  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    return ::RegisterClassExW(&windowClass);
  }();
  (void)registered;
  auto* view = new QrView(std::move(symbol));
  return ::CreateWindowExW(0, kClassName, L"Pairing QR code", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                           view);
}

LRESULT CALLBACK QrView::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<QrView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      ::SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    case WM_PAINT:
      if (view) view->onPaint(window);
      return 0;
    case WM_NCDESTROY:
      delete view;
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void QrView::onPaint(HWND window) const {
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(window, &paint);
  RECT area;
  ::GetClientRect(window, &area);
  ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  const int modules = symbol_.width + 2 * kQrQuietZone;
  const int side = std::min(area.right, area.bottom);
  const int module = std::max(1, side / modules);
  // Centred, as the Linux window centres its image.
  const int left = (area.right - module * modules) / 2 + module * kQrQuietZone;
  const int top = (area.bottom - module * modules) / 2 + module * kQrQuietZone;
  const auto dark = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  for (int y = 0; y < symbol_.width; ++y) {
    for (int x = 0; x < symbol_.width; ++x) {
      if (!symbol_.isDark(x, y)) continue;
      const RECT cell{left + x * module, top + y * module, left + (x + 1) * module,
                      top + (y + 1) * module};
      ::FillRect(dc, &cell, dark);
    }
  }
  ::EndPaint(window, &paint);
}

}  // namespace skribel::win32
