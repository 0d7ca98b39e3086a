#include "gui/tray_menu.h"

#include <utility>

#include "gui/basic_widgets.h"
#include "gui/common/texts.h"

namespace skribel {

namespace {
void addItem(QMenu& menu, const QString& text, std::function<void()> action) {
  QAction* item = menu.addAction(text);
  QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] { action(); });
}
}  // namespace

std::unique_ptr<QMenu> createSystemTrayMenu(TrayActions actions) {
  auto menu = std::make_unique<QMenu>(qstring(texts::kWindowTitle));
  addItem(*menu, qstring(texts::kShow), std::move(actions.show));
  addItem(*menu, qstring(texts::kRefreshQR), std::move(actions.refresh));
  addItem(*menu, qstring(texts::kQuit), std::move(actions.quit));
  return menu;
}

}  // namespace skribel
