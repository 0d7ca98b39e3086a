#include "gui/device_views.h"

#include "core/text_format.h"
#include "gui/basic_widgets.h"

namespace skribel {

QString deviceCountText(std::size_t count) { return qstring(format("%d devices", count)); }

QMessageBox* showDeviceManagement(QWidget* parent, std::size_t deviceCount) {
  const bool none = deviceCount == 0;
  auto* dialog = new QMessageBox(
      QMessageBox::Information,
      none ? QStringLiteral("Device Management") : QStringLiteral("Connected Devices"),
      none ? QStringLiteral("No devices connected")
           : qstring(format("%d devices connected", deviceCount)),
      QMessageBox::Ok, parent);
  dialog->setTextFormat(Qt::PlainText);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Window-modal without a nested event loop: the GUI thread goes on handing over refreshes
  // and device counts while the dialog is up.
  dialog->open();
  return dialog;
}

}  // namespace skribel
