#pragma once

#include <QImage>
#include <cstdint>
#include <span>

#include "core/error.h"

namespace skribel {

// A grayscale PNG (the QR code, the icon) as an 8-bit grayscale image, or why it is not one.
//
// libpng's simplified reader rather than Qt's image reader: Qt's PNG handler lets libpng print
// its errors straight to standard error, past the log and past QUIET, and gives no reason of
// its own; and finding it loads every image format plugin, which costs start-up time.
Result<QImage> decodeGrayPng(std::span<const std::uint8_t> png);

}  // namespace skribel
