#include "gui/device_views.h"

#include <QBoxLayout>
#include <QStyle>
#include <algorithm>
#include <utility>

#include "core/text_format.h"
#include "gui/basic_widgets.h"
#include "gui/common/texts.h"

namespace skribel {

QString deviceCountText(std::size_t count) {
  return qstring(format(texts::kDeviceCountFormat, count));
}

DeviceDialog::DeviceDialog(QWidget* parent, Source source)
    : QDialog(parent), source_(std::move(source)) {
  // The information dialog's look, which it keeps with no device paired.
  auto* icon = new QLabel;
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()
                      ->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this)
                      .pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignTop);
  message_ = named(plainLabel({}), "message");

  list_ = named(new QWidget, "deviceList");
  list_->setAccessibleName(qstring(texts::kPairedDevicesName));
  auto* rows = new QVBoxLayout(list_);
  rows->addStretch(1);
  scroll_ = new QScrollArea;
  scroll_->setWidget(list_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The Forget buttons take the focus, not the area around them.
  scroll_->setFocusPolicy(Qt::NoFocus);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  dismiss_ = buttons->button(QDialogButtonBox::Ok);
  dismiss_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0);
  layout->addWidget(message_, 0, 1);
  layout->addWidget(scroll_, 1, 0, 1, 2);
  layout->addWidget(buttons, 2, 0, 1, 2);
  layout->setColumnStretch(1, 1);

  refresh();
  // Enter dismisses rather than forgets.
  dismiss_->setFocus();
  reread_.callOnTimeout(this, &DeviceDialog::refresh);
  reread_.start(kRereadPeriod);
}

void DeviceDialog::refresh() {
  const std::vector<PairedDevice> devices = source_.devices();
  const auto now = source_.now();
  const bool none = devices.empty();
  setWindowTitle(qstring(none ? texts::kNoDevicesTitle : texts::kDevicesTitle));
  message_->setText(none ? qstring(texts::kNoDevicesMessage)
                         : qstring(format(texts::kDevicesMessageFormat, devices.size())));

  std::vector<DeviceRow*> shown;
  for (const PairedDevice& device : devices) {
    const auto kept = std::ranges::find_if(
        rows_, [&](const DeviceRow* row) { return row->device().id == device.id; });
    DeviceRow* row = kept != rows_.end() ? *kept
                                         : named(new DeviceRow([this](const PairedDevice& gone) {
                                                   source_.forget(gone);
                                                   refresh();
                                                 }),
                                                 "deviceRow");
    row->setDevice(device, now);
    shown.push_back(row);
  }
  showRows(std::move(shown));
}

void DeviceDialog::showRows(std::vector<DeviceRow*> shown) {
  const bool listed = !shown.empty();
  const bool resized = shown.size() != rows_.size() || scroll_->isHidden() == listed;
  if (shown != rows_) placeRows(std::move(shown));
  scroll_->setVisible(listed);
  if (resized) adjustSize();
}

void DeviceDialog::placeRows(std::vector<DeviceRow*> shown) {
  QWidget* focus = nullptr;
  std::size_t kept = 0;  // rows above the current one that stay
  for (DeviceRow* row : rows_) {
    if (std::ranges::find(shown, row) != shown.end()) {
      ++kept;
      continue;
    }
    if (row->forgetButton()->hasFocus()) {
      focus = kept < shown.size() ? shown[kept]->forgetButton()
              : kept > 0          ? shown[kept - 1]->forgetButton()
                                  : dismiss_;
    }
    // Later: the click of this row's own Forget may still be running.
    row->hide();
    row->deleteLater();
  }

  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  QWidget* previous = nullptr;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    layout->removeWidget(shown[i]);
    layout->insertWidget(static_cast<int>(i), shown[i]);
    if (previous) setTabOrder(previous, shown[i]->forgetButton());
    previous = shown[i]->forgetButton();
  }
  if (previous) setTabOrder(previous, dismiss_);
  rows_ = std::move(shown);
  if (focus) focus->setFocus();
}

DeviceDialog* showDeviceManagement(QWidget* parent, DeviceDialog::Source source) {
  auto* dialog = named(new DeviceDialog(parent, std::move(source)), "deviceDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Window-modal without a nested event loop: the GUI thread goes on handing over refreshes
  // and device counts while the dialog is up.
  dialog->open();
  return dialog;
}

// By name: without a meta-object of its own, findChild<DeviceDialog*> would take any dialog.
DeviceDialog* openDeviceDialog(const QWidget* parent) {
  return dynamic_cast<DeviceDialog*>(
      parent->findChild<QDialog*>("deviceDialog", Qt::FindDirectChildrenOnly));
}

}  // namespace skribel
