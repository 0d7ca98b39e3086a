#pragma once

#include <QStringList>

#include "harness/log_capture.h"

namespace skribel::testing {

// The process log while it lives, as a QStringList so that a failed QCOMPARE shows the lines.
class CapturedLog {
 public:
  QStringList messages() {
    QStringList lines;
    for (const std::string& message : capture_.messages()) {
      lines << QString::fromStdString(message);
    }
    return lines;
  }

 private:
  LogCapture capture_;
};

}  // namespace skribel::testing
