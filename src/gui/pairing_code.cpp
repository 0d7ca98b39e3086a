#include "gui/pairing_code.h"

#include "gui/png_image.h"

namespace skribel {

PairingOutcome preparePairingCode(const DesktopServices& services, int port, CodeKind kind) {
  auto details = preparePairingDetails(services, port, kind);
  if (auto* failure = std::get_if<PairingFailure>(&details)) return std::move(*failure);
  auto& prepared = std::get<PairingDetails>(details);
  Result<QImage> image = decodeGrayPng(prepared.code.png);
  if (!image) return pictureFailed(image.error());
  return PairingCode{
      .kind = kind,
      .image = std::move(*image),
      .connectionInfo = std::move(prepared.connectionInfo),
      .shortToken = std::move(prepared.shortToken),
      .token = std::move(prepared.code.token),
      .payload = std::move(prepared.code.payload),
      .caption = std::move(prepared.caption),
  };
}

}  // namespace skribel
