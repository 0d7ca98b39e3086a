#include "harness/wayland/sway_server.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "harness/child_process.h"
#include "harness/scratch_dir.h"
#include "input/process_runner.h"

namespace skribel::testing {

namespace {

constexpr char kUser[] = "skribel-sway";

// The compositor as plain as it gets: no bar, no borders, no XWayland to start.
constexpr char kConfig[] = "xwayland disable\ndefault_border none\n";

passwd* unprivilegedUser() {
  if (passwd* user = getpwnam(kUser)) return user;
  const auto added = runProgram("useradd", {"--system", "--no-create-home", "--home-dir",
                                            "/nonexistent", "--shell", "/usr/sbin/nologin", kUser});
  if (!added.ok())
    throw SwayUnavailable("cannot create the user " + std::string(kUser) +
                          " that sway runs as: " + added.error().message());
  if (passwd* user = getpwnam(kUser)) return user;
  throw SwayUnavailable("the user " + std::string(kUser) + " does not exist");
}

}  // namespace

SwayServer::SwayServer(bool withXWayland) {
  if (!findProgram("sway").ok()) throw SwayUnavailable("sway is not installed");
  if (!findProgram("setpriv").ok()) throw SwayUnavailable("setpriv is not installed");
  std::string pattern = (std::filesystem::temp_directory_path() / "skribel-sway-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw SwayUnavailable("mkdtemp failed");
  directory_ = pattern;
  try {
    start(withXWayland);
  } catch (...) {
    cleanUp();
    throw;
  }
}

void SwayServer::start(bool withXWayland) {
  std::string config = kConfig;
  if (withXWayland) {
    if (!findProgram("Xwayland").ok()) throw SwayUnavailable("Xwayland is not installed");
    if (!findProgram("xhost").ok()) throw SwayUnavailable("xhost is not installed");
    // XWayland lets in only the compositor's user; the test may run as another. Sway puts
    // the display it reserved in DISPLAY for what it runs.
    const passwd* us = getpwuid(geteuid());
    if (us == nullptr) throw SwayUnavailable("cannot tell who runs the test");
    config = std::string("xwayland force\ndefault_border none\n") +
             "exec sh -c 'xhost +si:localuser:" + us->pw_name +
             " >/dev/null && echo \"$DISPLAY\" > " + directory_ + "/display.partial && mv " +
             directory_ + "/display.partial " + directory_ + "/display'\n";
  }
  writeFile(directory_ + "/config", config);
  chmod((directory_ + "/config").c_str(), 0644);

  // setpriv ends sway with us (--pdeathsig), and as root gives it a user of its own.
  std::vector<std::string> args = {"setpriv", "--pdeathsig", "TERM"};
  if (geteuid() == 0) {
    const passwd* user = unprivilegedUser();
    if (chown(directory_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw SwayUnavailable("cannot hand the runtime directory to " + std::string(kUser));
    }
    args.insert(args.end(), {"--reuid=" + std::to_string(user->pw_uid),
                             "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
  }
  args.insert(args.end(), {"--", "sway", "-c", directory_ + "/config"});
  std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                          "XDG_RUNTIME_DIR=" + directory_,
                                          "HOME=" + directory_,
                                          "WLR_BACKENDS=headless",
                                          "WLR_RENDERER=pixman",
                                          "WLR_LIBINPUT_NO_DEVICES=1"};

  pid_ = spawnLogged(args, environment, directory_ + "/log");
  if (pid_ < 0) throw SwayUnavailable(failure("cannot start sway"));

  // Sway is ready for clients once its socket is there (a fresh directory holds only ours),
  // and for X clients once its start-up command said where XWayland is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto ready = [&] { return !socket_.empty() && (!withXWayland || !xDisplay_.empty()); };
  while (!ready()) {
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) socket_ = entry.path().string();
      if (name == "display") {
        xDisplay_ = readFile(entry.path());
        while (!xDisplay_.empty() && xDisplay_.back() == '\n') xDisplay_.pop_back();
      }
    }
    int status = 0;
    if (!ready() && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw SwayUnavailable(failure("sway ended at start"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw SwayUnavailable(failure("sway did not become ready"));
    }
    if (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SwayServer::~SwayServer() { cleanUp(); }

std::string SwayServer::ipcSocket() const {
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0 && entry.is_socket()) {
      return entry.path().string();
    }
  }
  return "";
}

void SwayServer::cleanUp() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string SwayServer::failure(const std::string& what) const {
  std::string log = readFile(directory_ + "/log");
  if (log.size() > 2000) log = log.substr(log.size() - 2000);
  return what + (log.empty() ? "" : ":\n" + log);
}

void SwayServer::stop() { stopChild(pid_); }

}  // namespace skribel::testing
