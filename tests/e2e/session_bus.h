#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness/running_program.h"
#include "harness/scratch_dir.h"

namespace skribel::testing {

// A private session bus of our own that starts no service on demand, so that the portals and
// the accessibility bus a toolkit would ask for stay out of the test (and leave nothing
// behind). Stopped on destruction.
class SessionBus {
 public:
  SessionBus();  // throws std::runtime_error when dbus-daemon cannot run
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

  // busctl on this bus, its output in JSON where it has any.
  ProgramRun busctl(std::vector<std::string> arguments) const;

 private:
  ScratchDir directory_;
  std::unique_ptr<RunningProgram> daemon_;
  std::string address_;
};

}  // namespace skribel::testing
