#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

namespace skribel {

// A read-only file compiled into the program.
struct StaticResource {
  QString name;
  QByteArray content;
};

// The application icon "toolbar-icon.png": a 24×24 1-bit grayscale PNG, compiled in through
// Qt's resource system.
const StaticResource& resourceToolbarIconPng();

// The icon of the application and of its tray entry, drawn from that resource.
QIcon toolbarIcon();

}  // namespace skribel
