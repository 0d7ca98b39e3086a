#include "gui/qt_log_bridge.h"

#include <QString>
#include <QtGlobal>

#include "core/logger.h"

namespace skribel {

namespace {
void writeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // qFormatLogMessage applies Qt's message pattern, which puts the category in front
  // ("qt.qpa.xcb: could not connect to display") as Qt's own handler would.
  logf("%s", qFormatLogMessage(type, context, message).toStdString());
}
}  // namespace

void installQtLogBridge() { qInstallMessageHandler(writeQtMessage); }

}  // namespace skribel
