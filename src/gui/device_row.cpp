#include "gui/device_row.h"

#include <QGridLayout>
#include <utility>

#include "core/text_format.h"
#include "gui/basic_widgets.h"
#include "gui/common/local_time.h"
#include "gui/common/texts.h"
#include "gui/phone_text.h"

namespace skribel {

namespace {

// Room for `characters` digits, a common measure of a text's width; longer text ends in "…".
// The whole text stays the label's accessible name.
void showElided(QLabel* label, const QString& text, int characters) {
  const QFontMetrics metrics = label->fontMetrics();
  const int room = metrics.horizontalAdvance(QString(characters, QLatin1Char('0')));
  label->setText(metrics.elidedText(text, Qt::ElideRight, room));
  label->setAccessibleName(text);
}

}  // namespace

DeviceRow::DeviceRow(std::function<void(const PairedDevice&)> forget)
    : name_(named(plainLabel({}), "deviceName")),
      type_(named(plainLabel({}), "deviceType")),
      times_(named(plainLabel({}), "deviceTimes")) {
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  // A copy: the click may lead to this row's removal.
  forget_ = named(textButton(qstring(texts::kForget),
                             [this, forget = std::move(forget)] {
                               const PairedDevice device = device_;
                               forget(device);
                             }),
                  "forgetDevice");
  forget_->setAccessibleDescription(qstring(texts::kForgetDescription));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(row({name_, type_}), 0, 0);
  grid->addWidget(times_, 1, 0);
  grid->setColumnStretch(0, 1);
  grid->addWidget(forget_, 0, 1, 2, 1, Qt::AlignVCenter);
}

void DeviceRow::setDevice(const PairedDevice& device, std::chrono::system_clock::time_point now) {
  if (!shown_ || device.name != device_.name || device.type != device_.type) {
    const QString name = shownPhoneText(device.name);
    const QString type = shownPhoneText(device.type);
    showElided(name_, name, 32);
    showElided(type_, type, 20);
    setAccessibleName(QStringLiteral("%1 (%2)").arg(name, type));
    forget_->setAccessibleName(QStringLiteral("Forget %1").arg(name));
  }
  device_ = device;
  shown_ = true;
  const QString times =
      qstring(format(texts::kDeviceTimesFormat, localTimeSeenOn(device.pairedAt, now),
                     localTimeSeenOn(device.lastSeen, now)));
  // Only on a change: a screen reader hears of every new description, and the list is read
  // again every second.
  if (times != times_->text()) {
    times_->setText(times);
    setAccessibleDescription(times);
  }
}

}  // namespace skribel
