#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skribel::testing {

// The bytes a standard QR reader (ZXing) finds in an 8-bit grayscale picture, or nothing.
std::optional<std::string> readQrCode(const std::uint8_t* luminance, int width, int height,
                                      int rowStride);

}  // namespace skribel::testing
