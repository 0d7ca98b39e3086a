#pragma once

#include <QStringList>
#include <string>

namespace skribel::testing {

// Sends the process log into a pipe while it lives, then back to standard error.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // The messages logged so far, without their time stamps; a QStringList so that a failed
  // QCOMPARE shows them.
  QStringList messages();

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::string received_;
};

}  // namespace skribel::testing
