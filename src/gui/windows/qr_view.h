#pragma once

#include <windows.h>

#include <utility>

#include "auth/qr_image.h"

namespace skribel::win32 {

// The pairing code, painted from its modules at whole device pixels a module: sharp at every
// scale, never smaller than 256 device-independent units a side, as phones scan it.
class QrView {
 public:
  static constexpr int kMinimumSide = 256;

  // A child window of `parent` showing `symbol`.
  static HWND create(HWND parent, QrSymbol symbol, int id);

 private:
  explicit QrView(QrSymbol symbol) : symbol_(std::move(symbol)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void onPaint(HWND window) const;

  QrSymbol symbol_;
};

}  // namespace skribel::win32
