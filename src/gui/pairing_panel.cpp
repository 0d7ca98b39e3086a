#include "gui/pairing_panel.h"

#include <QPixmap>

#include "core/logger.h"
#include "gui/basic_widgets.h"

namespace skribel {

QWidget* buildPairingPanel(const PairingCode& code) {
  auto* qrImage = named(new QLabel, "qrImage");
  // Never scaled: a code drawn at other than whole pixels per module reads badly.
  qrImage->setPixmap(QPixmap::fromImage(code.image));
  qrImage->setScaledContents(false);
  qrImage->setAlignment(Qt::AlignCenter);
  qrImage->setMinimumSize(256, 256);

  QLabel* connectionInfo = named(plainLabel(qstring(code.connectionInfo)), "connectionInfo");

  // The clipboard is left alone: copying the connection details is not offered yet.
  QPushButton* copy = textButton(QStringLiteral("Copy Connection Info"),
                                 [] { logf("QR Code data copied (simulated)"); });

  return named(column({plainLabel(QStringLiteral("Scan QR code with mobile app")), qrImage,
                       connectionInfo, copy}),
               "pairingPanel");
}

QWidget* buildErrorPanel(const PairingFailure& failure) {
  return named(plainLabel(qstring(failure.text)), "errorPanel");
}

}  // namespace skribel
