#include "gui/toolbar_icon_resource.h"

#include <QFile>
#include <QPixmap>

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
  QPixmap pixmap;
  pixmap.loadFromData(resourceToolbarIconPng().content, "PNG");
  return QIcon(pixmap);
}

}  // namespace skribel
