#include "gui/png_image.h"

#include <png.h>

namespace skribel {

Result<QImage> decodeGrayPng(std::span<const std::uint8_t> png) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) {
    return Error(reader.message);
  }
  reader.format = PNG_FORMAT_GRAY;
  QImage image(static_cast<int>(reader.width), static_cast<int>(reader.height),
               QImage::Format_Grayscale8);
  if (image.isNull()) {
    png_image_free(&reader);
    return Error("image too large");
  }
  if (!png_image_finish_read(&reader, nullptr, image.bits(),
                             static_cast<png_int_32>(image.bytesPerLine()), nullptr)) {
    return Error(reader.message);
  }
  return image;
}

}  // namespace skribel
