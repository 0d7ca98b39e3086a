#include "gui/pairing_panel.h"

#include <QPixmap>

#include "auth/browser_code.h"
#include "gui/basic_widgets.h"
#include "gui/clipboard_copy.h"
#include "gui/common/texts.h"

namespace skribel {

namespace {

// The payload carries the whole pairing token: it goes to the clipboard, never to the log. A
// browser code's carries its key too, and is marked secret.
void copyConnectionInfo(const QString& payload, ClipboardEntry entry) {
  logConnectionInfoCopy(copyToClipboard(payload, entry));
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
  qrImage->setAccessibleName(qstring(browser ? texts::kBrowserQrCodeName : texts::kQrCodeName));

  QLabel* connectionInfo = named(plainLabel(qstring(code.connectionInfo)), "connectionInfo");

  QPushButton* copy =
      named(textButton(qstring(texts::kCopyConnectionInfo),
                       [payload = qstring(code.payload),
                        entry = browser ? ClipboardEntry::secret : ClipboardEntry::text] {
                         copyConnectionInfo(payload, entry);
                       }),
            "copyConnectionInfo");
  copy->setAccessibleDescription(
      qstring(browser ? texts::kCopyLinkDescription : texts::kCopyConnectionInfoDescription));

  QPushButton* other = named(textButton(qstring(browser ? kUseSkribelApp : kUsePhoneBrowser),
                                        [switchKind = std::move(switchKind)] {
                                          if (switchKind) switchKind();
                                        }),
                             "switchCodeKind");
  other->setAccessibleDescription(
      qstring(browser ? texts::kUseSkribelAppDescription : texts::kUsePhoneBrowserDescription));

  if (browser) {
    QLabel* caption = named(plainLabel(qstring(code.caption)), "browserCodeLine");
    return named(column({qrImage, caption, connectionInfo, row({copy, other})}), "pairingPanel");
  }
  return named(column({plainLabel(qstring(texts::kScanHeading)), qrImage, connectionInfo,
                       row({copy, other})}),
               "pairingPanel");
}

QWidget* buildErrorPanel(const PairingFailure& failure) {
  return named(plainLabel(qstring(failure.text)), "errorPanel");
}

}  // namespace skribel
