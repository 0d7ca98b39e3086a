#include "gui/toolbar_icon_resource.h"

#include <QFile>
#include <QPixmap>

#include "gui/png_image.h"

namespace skribel {

const StaticResource& resourceToolbarIconPng() {
  static const StaticResource resource = [] {
    QFile file(QStringLiteral(":/toolbar-icon.png"));
    file.open(QIODevice::ReadOnly);
    return StaticResource{QStringLiteral("toolbar-icon.png"), file.readAll()};
  }();
  return resource;
}

QIcon toolbarIcon() {
  const QByteArray& png = resourceToolbarIconPng().content;
  Result<QImage> image = decodeGrayPng({reinterpret_cast<const std::uint8_t*>(png.constData()),
                                        static_cast<std::size_t>(png.size())});
  return image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
}

}  // namespace skribel
