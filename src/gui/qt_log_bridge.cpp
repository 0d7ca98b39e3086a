#include "gui/qt_log_bridge.h"

#include <QString>
#include <QtGlobal>
#include <string>

#include "core/logger.h"

namespace skribel {

namespace {
void writeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // qFormatLogMessage applies Qt's message pattern, which puts the category in front
  // ("qt.qpa.xcb: could not connect to display") as Qt's own handler would.
  const std::string line = qFormatLogMessage(type, context, message).toStdString();
  // Qt would abort after a fatal message (no display to connect to, say); as any other fatal
  // log call it ends the process with status 1 instead, without a core dump.
  if (type == QtFatalMsg) fatalf("%s", line);
  logf("%s", line);
}
}  // namespace

void installQtLogBridge() { qInstallMessageHandler(writeQtMessage); }

}  // namespace skribel
