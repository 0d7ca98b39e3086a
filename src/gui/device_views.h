#pragma once

#include <QMessageBox>
#include <QString>
#include <cstddef>

namespace skribel {

// "%d devices", without a singular form: one device reads "1 devices".
QString deviceCountText(std::size_t count);

// The answer to "Devices": an information dialog over `parent` that tells how many devices
// are paired. Returns at once; the dialog lives until the user dismisses it.
QMessageBox* showDeviceManagement(QWidget* parent, std::size_t deviceCount);

}  // namespace skribel
