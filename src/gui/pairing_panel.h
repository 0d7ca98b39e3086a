#pragma once

#include <QWidget>

#include "gui/pairing_code.h"

namespace skribel {

// The content of the card after a successful refresh: the heading, the QR code at its own
// size (at least 256×256), the connection text and "Copy Connection Info".
QWidget* buildPairingPanel(const PairingCode& code);

// The content of the card after a failed refresh: the error text alone.
QWidget* buildErrorPanel(const PairingFailure& failure);

}  // namespace skribel
