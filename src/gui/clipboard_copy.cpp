#include "gui/clipboard_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace skribel {

Result<void> copyToClipboard(const QString& text, ClipboardEntry entry) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto* data = new QMimeData;
  data->setText(text);
  if (entry == ClipboardEntry::secret) {
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  }
  clipboard->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it from here
  // Read back rather than asking whether the program owns the clipboard: on X11 Qt answers
  // yes even when the server refused it the selection, and a clipboard kept inside the
  // process (the offscreen platform's) answers no though it holds the text. While the program
  // owns the selection, reading it back asks no other client.
  if (clipboard->text(QClipboard::Clipboard) == text) return {};
  return Error("the clipboard did not take the text");
}

}  // namespace skribel
