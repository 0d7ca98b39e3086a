#pragma once

#include <QString>

#include "core/error.h"

namespace skribel {

// What the clipboard entry is to the desktop: plain text, or a secret that clipboard
// managers should keep out of their history (a browser code's link, whose key types on the
// computer once a phone has paired with it).
enum class ClipboardEntry { text, secret };

// Puts `text` on the system clipboard, where other applications paste it from; on X11 the
// program serves it from then on, as the selection's owner. A secret carries KDE's
// "x-kde-passwordManagerHint" of "secret", which Klipper and other managers that honour it
// keep out of their history; desktops without such a hint keep it like any text. Fails when
// the clipboard did not take it: on X11, for one, when another client has taken the selection
// later than the last event the program saw.
Result<void> copyToClipboard(const QString& text, ClipboardEntry entry = ClipboardEntry::text);

}  // namespace skribel
