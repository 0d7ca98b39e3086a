#include "session_bus.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "desktop_program.h"

namespace skribel::testing {

namespace {

// No <servicedir>: nothing is activated.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

SessionBus::SessionBus() {
  writeFile(directory_ / "bus.conf", kConfig);
  daemon_ = std::make_unique<RunningProgram>(
      ProgramLaunch{{"dbus-daemon", "--config-file=" + (directory_ / "bus.conf").string(),
                     "--nofork", "--nopidfile", "--print-address=1"}});
  const bool printed =
      eventually([&] { return daemon_->standardOutput().find('\n') != std::string::npos; });
  const std::string out = daemon_->standardOutput();
  if (!printed)
    throw std::runtime_error("dbus-daemon gave no address: " + daemon_->standardError());
  address_ = out.substr(0, out.find('\n'));
}

ProgramRun SessionBus::busctl(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"busctl", "--address=" + address_, "--json=short"});
  return runProgram({std::move(arguments)});
}

}  // namespace skribel::testing
