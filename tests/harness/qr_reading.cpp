#include "harness/qr_reading.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace skribel::testing {

std::optional<std::string> readQrCode(const std::uint8_t* luminance, int width, int height,
                                      int rowStride) {
  const ZXing::Result result = ZXing::ReadBarcode(
      {luminance, width, height, ZXing::ImageFormat::Lum, rowStride},
      ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
  if (!result.isValid()) return std::nullopt;
  return std::string(result.bytes().begin(), result.bytes().end());
}

}  // namespace skribel::testing
