#pragma once

#include <QWidget>
#include <functional>

#include "gui/pairing_code.h"

namespace skribel {

// The content of the card after a successful refresh: the heading, the QR code at its own
// size (at least 256×256), the connection text, and "Copy Connection Info" beside the button
// that switches to the other kind of code, which runs `switchKind`. A browser code has its
// line under it in place of the heading.
QWidget* buildPairingPanel(const PairingCode& code, std::function<void()> switchKind = {});

// The content of the card after a failed refresh: the error text alone.
QWidget* buildErrorPanel(const PairingFailure& failure);

}  // namespace skribel
