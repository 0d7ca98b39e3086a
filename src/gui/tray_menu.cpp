#include "gui/tray_menu.h"

#include <utility>

namespace skribel {

namespace {
void addItem(QMenu& menu, const QString& text, std::function<void()> action) {
  QAction* item = menu.addAction(text);
  QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] { action(); });
}
}  // namespace

std::unique_ptr<QMenu> createSystemTrayMenu(TrayActions actions) {
  auto menu = std::make_unique<QMenu>(QStringLiteral("Skribel (beta)"));
  addItem(*menu, QStringLiteral("Show"), std::move(actions.show));
  addItem(*menu, QStringLiteral("Refresh QR"), std::move(actions.refresh));
  addItem(*menu, QStringLiteral("Quit"), std::move(actions.quit));
  return menu;
}

}  // namespace skribel
