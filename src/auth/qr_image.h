#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace skribel {

// A QR symbol without its quiet zone: width × width modules, row after row.
struct QrSymbol {
  int width = 0;
  std::vector<bool> dark;

  bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

inline constexpr int kQrQuietZone = 4;    // light modules on every side
inline constexpr int kQrImageSide = 256;  // pixels

// A standard QR code holding exactly `content` in byte mode at error-correction level M, in
// the smallest version that holds it, without an ECI designator. Fails with "content too long
// to encode" when even version 40 is too small.
Result<QrSymbol> encodeQrSymbol(std::string_view content);

// A square two-colour PNG of `side` pixels that the symbol with its quiet zone fills
// entirely: each module is side/n pixels wide, rounded down or up, spread evenly.
Result<std::vector<std::uint8_t>> renderQrPng(const QrSymbol& symbol, int side);

// Both steps, at the side phones scan.
Result<std::vector<std::uint8_t>> encodeQrPng(std::string_view content);

}  // namespace skribel
