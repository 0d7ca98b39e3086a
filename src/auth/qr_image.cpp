#include "auth/qr_image.h"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <memory>
#include <string>

#include "core/system_error.h"

namespace skribel {

namespace {

struct QRcodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

// libqrencode's flag for a dark module in its per-module bytes.
constexpr unsigned char kDarkModule = 0x01;

// The module (quiet zone included) that each pixel along one side falls in: module m covers
// pixels floor(m·side/n) up to floor((m+1)·side/n), so sizes differ by at most one pixel.
std::vector<int> moduleOfPixel(int modules, int side) {
  std::vector<int> moduleOf(static_cast<std::size_t>(side));
  for (int m = 0; m < modules; ++m) {
    for (int p = m * side / modules; p < (m + 1) * side / modules; ++p) moduleOf[p] = m;
  }
  return moduleOf;
}

}  // namespace

Result<QrSymbol> encodeQrSymbol(std::string_view content) {
  errno = 0;
  const std::unique_ptr<QRcode, QRcodeFree> code(
      QRcode_encodeData(static_cast<int>(content.size()),
                        reinterpret_cast<const unsigned char*>(content.data()), 0, QR_ECLEVEL_M));
  if (!code) {
    if (errno == ERANGE) return Error("content too long to encode");
    return systemError("qrencode", errno);
  }
  QrSymbol symbol{code->width,
                  std::vector<bool>(static_cast<std::size_t>(code->width) * code->width)};
  for (std::size_t i = 0; i < symbol.dark.size(); ++i) {
    symbol.dark[i] = (code->data[i] & kDarkModule) != 0;
  }
  return symbol;
}

Result<std::vector<std::uint8_t>> renderQrPng(const QrSymbol& symbol, int side) {
  constexpr std::uint8_t kLight = 0, kDark = 1;  // palette indices
  const std::uint8_t palette[] = {0xFF, 0x00};   // grey levels of the two entries
  const int modules = symbol.width + 2 * kQrQuietZone;
  const std::vector<int> moduleOf = moduleOfPixel(modules, side);

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, kLight);
  for (int y = 0; y < side; ++y) {
    const int my = moduleOf[y] - kQrQuietZone;
    if (my < 0 || my >= symbol.width) continue;
    for (int x = 0; x < side; ++x) {
      const int mx = moduleOf[x] - kQrQuietZone;
      if (mx >= 0 && mx < symbol.width && symbol.isDark(mx, my)) {
        pixels[static_cast<std::size_t>(y) * side + x] = kDark;
      }
    }
  }

  // The simplified API writes a two-entry colour map as a 1-bit palette image.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_GRAY | PNG_FORMAT_FLAG_COLORMAP;
  image.colormap_entries = 2;
  std::vector<std::uint8_t> png(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = png.size();
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), side, palette)) {
    const std::string message = image.message;
    png_image_free(&image);
    return Error("png: " + message);
  }
  png.resize(size);
  return png;
}

Result<std::vector<std::uint8_t>> encodeQrPng(std::string_view content) {
  Result<QrSymbol> symbol = encodeQrSymbol(content);
  if (!symbol) return symbol.error();
  return renderQrPng(*symbol, kQrImageSide);
}

}  // namespace skribel
