#include "gui/pairing_panel.h"

#include <QPixmap>

#include "auth/browser_code.h"
#include "core/logger.h"
#include "gui/basic_widgets.h"
#include "gui/clipboard_copy.h"

namespace skribel {

namespace {

// The payload carries the whole pairing token: it goes to the clipboard, never to the log.
void copyConnectionInfo(const QString& payload) {
  if (Result<void> copied = copyToClipboard(payload); !copied) {
    logf("Failed to copy QR Code data: %v", copied.error());
    return;
  }
  logf("QR Code data copied");
}

}  // namespace

QWidget* buildPairingPanel(const PairingCode& code, std::function<void()> switchKind) {
  const bool browser = code.kind == CodeKind::browser;
  auto* qrImage = named(new QLabel, "qrImage");
  // Never scaled: a code drawn at other than whole pixels per module reads badly.
  qrImage->setPixmap(QPixmap::fromImage(code.image));
  qrImage->setScaledContents(false);
  qrImage->setAlignment(Qt::AlignCenter);
  qrImage->setMinimumSize(256, 256);
  qrImage->setAccessibleName(browser ? QStringLiteral("Phone browser QR code")
                                     : QStringLiteral("Pairing QR code"));

  QLabel* connectionInfo = named(plainLabel(qstring(code.connectionInfo)), "connectionInfo");

  QPushButton* copy =
      named(textButton(QStringLiteral("Copy Connection Info"),
                       [payload = qstring(code.payload)] { copyConnectionInfo(payload); }),
            "copyConnectionInfo");
  copy->setAccessibleDescription(
      browser ? QStringLiteral("Puts the link the QR code holds on the clipboard")
              : QStringLiteral(
                    "Puts what the QR code holds on the clipboard, to paste into a phone app"));

  QPushButton* other = named(textButton(qstring(browser ? kUseSkribelApp : kUsePhoneBrowser),
                                        [switchKind = std::move(switchKind)] {
                                          if (switchKind) switchKind();
                                        }),
                             "switchCodeKind");
  other->setAccessibleDescription(
      browser ? QStringLiteral("Shows the code for the Skribel phone app")
              : QStringLiteral("Shows a code that a phone's camera opens as a page to type from"));

  if (browser) {
    QLabel* caption = named(plainLabel(qstring(code.caption)), "browserCodeLine");
    return named(column({qrImage, caption, connectionInfo, row({copy, other})}), "pairingPanel");
  }
  return named(column({plainLabel(QStringLiteral("Scan QR code with mobile app")), qrImage,
                       connectionInfo, row({copy, other})}),
               "pairingPanel");
}

QWidget* buildErrorPanel(const PairingFailure& failure) {
  return named(plainLabel(qstring(failure.text)), "errorPanel");
}

}  // namespace skribel
