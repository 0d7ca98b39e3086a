#include "harness/portal/linux_desktop_session.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "harness/child_process.h"
#include "harness/scratch_dir.h"

namespace skribel::testing {

DesktopSession::DesktopSession(std::string desktop, std::string waylandName,
                               std::vector<std::pair<std::string, std::string>> services,
                               std::vector<std::string> environment)
    : desktop_(std::move(desktop)), waylandName_(std::move(waylandName)) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "skribel-desktop-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw DesktopUnavailable("mkdtemp failed");
  directory_ = pattern;
  busAddress_ = "unix:path=" + directory_ + "/bus";
  environment_ = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + directory_,
                  "XDG_RUNTIME_DIR=" + directory_, "XDG_CURRENT_DESKTOP=" + desktop_,
                  "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=" + waylandName_,
                  "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                  // Settings in memory: nothing of the user's, nothing left behind.
                  "GSETTINGS_BACKEND=memory"};
  environment_.insert(environment_.end(), environment.begin(), environment.end());

  // The bus starts services with its own environment, so it starts with the session's.
  std::filesystem::create_directory(directory_ + "/services");
  for (const auto& [name, command] : services) {
    writeFile(directory_ + "/services/" + name + ".service",
              "[D-BUS Service]\nName=" + name + "\nExec=" + command + "\n");
  }
  writeFile(directory_ + "/bus.conf",
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>" +
                busAddress_ +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <servicedir>" +
                directory_ +
                "/services</servicedir>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  try {
    start({"/usr/bin/dbus-daemon", "--config-file=" + directory_ + "/bus.conf", "--nofork",
           "--nopidfile"});
    waitFor("bus", std::chrono::seconds(10));
  } catch (...) {
    stop();
    throw;
  }
}

DesktopSession::~DesktopSession() { stop(); }

void DesktopSession::start(std::vector<std::string> args, const std::vector<std::string>& more) {
  // setpriv ends our own children with the test process, should it die without cleaning up.
  args.insert(args.begin(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"});
  std::vector<std::string> environment = environment_;
  environment.insert(environment.end(), more.begin(), more.end());
  const pid_t pid = spawnLogged(args, environment, directory_ + "/log", group_ > 0 ? group_ : 0);
  if (pid < 0) throw DesktopUnavailable("cannot start " + args[4]);
  if (group_ <= 0) group_ = pid;
  started_.push_back(pid);
}

void DesktopSession::waitFor(const std::string& name, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(directory_ + "/" + name)) {
    for (std::size_t i = 0; i < started_.size() && i < 2; ++i) {
      int status = 0;
      if (started_[i] > 0 && waitpid(started_[i], &status, WNOHANG) == started_[i]) {
        started_[i] = -1;
        throw DesktopUnavailable("a program of the session ended at start:\n" + logTail());
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw DesktopUnavailable(name + " did not appear:\n" + logTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void DesktopSession::setXDisplay(std::string display, std::string authority) {
  xDisplay_ = std::move(display);
  xAuthority_ = std::move(authority);
}

std::vector<std::string> DesktopSession::clientEnvironment() const {
  std::vector<std::string> environment = environment_;
  for (auto& entry : environment) {
    if (entry.rfind("WAYLAND_DISPLAY=", 0) == 0) entry = "WAYLAND_DISPLAY=" + waylandSocket();
  }
  if (!xDisplay_.empty()) {
    environment.push_back("DISPLAY=" + xDisplay_);
    if (!xAuthority_.empty()) environment.push_back("XAUTHORITY=" + xAuthority_);
  }
  return environment;
}

std::string DesktopSession::readLog() const { return readFile(directory_ + "/log"); }

std::string DesktopSession::logTail() const {
  std::string log = readLog();
  if (log.size() > 3000) log = log.substr(log.size() - 3000);
  return log;
}

void DesktopSession::stop() {
  if (group_ > 0) {
    // The whole group: our children and the services the bus started.
    kill(-group_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      int status = 0;
      const pid_t reaped = waitpid(-group_, &status, WNOHANG);
      if (reaped < 0 && errno == ECHILD) break;
      if (reaped > 0) continue;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-group_, SIGKILL);
        while (waitpid(-group_, &status, 0) > 0) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    group_ = -1;
  }
  started_.clear();
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

}  // namespace skribel::testing
