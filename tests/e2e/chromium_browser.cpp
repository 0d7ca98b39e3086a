#include "chromium_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/src.hpp>
#include <stdexcept>
#include <vector>

namespace skribel::testing {

namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

const char* const kPhoneAgent =
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/156.0.0.0 Mobile Safari/537.36";

}  // namespace

bool ChromiumBrowser::installed() { return access(kPath, X_OK) == 0; }

ChromiumBrowser::ChromiumBrowser() {
  int commands[2];
  int replies[2];
  if (pipe(commands) != 0 || pipe(replies) != 0) throw std::runtime_error("pipe failed");
  // Only the browser's own ends reach it, and those as 3 and 4.
  for (const int end : {commands[0], commands[1], replies[0], replies[1]}) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  const std::string profile = "--user-data-dir=" + profile_.path().string();
  std::vector<std::string> args = {kPath,
                                   "--headless=new",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-dev-shm-usage",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--remote-debugging-pipe",
                                   profile,
                                   "about:blank"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The browser reads commands on 3 and writes replies on 4; its output goes nowhere, as it
    // reports on matters of no concern here (no D-Bus, no GPU).
    dup2(commands[0], 3);
    dup2(replies[1], 4);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execv(kPath, argv.data());
    _exit(127);
  }
  close(commands[0]);
  close(replies[1]);
  toBrowser_ = commands[1];
  fromBrowser_ = replies[0];
  reader_ = std::thread([this] { readMessages(); });

  const json::value targets = callBrowser("Target.getTargets");
  std::string target;
  for (const json::value& info : targets.at("targetInfos").as_array()) {
    if (info.at("type") == "page") target = json::value_to<std::string>(info.at("targetId"));
  }
  if (target.empty()) {
    target = json::value_to<std::string>(
        callBrowser("Target.createTarget", {{"url", "about:blank"}}).at("targetId"));
  }
  attachPhone(target);
}

void ChromiumBrowser::attachPhone(const std::string& target) {
  session_ = json::value_to<std::string>(
      callBrowser("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})
          .at("sessionId"));
  tabs_.push_back({target, session_});

  call("Page.enable");
  call("Runtime.enable");
  call("Emulation.setDeviceMetricsOverride",
       {{"width", 412}, {"height", 915}, {"deviceScaleFactor", 2.625}, {"mobile", true}});
  call("Emulation.setUserAgentOverride",
       {{"userAgent", kPhoneAgent}, {"platform", "Linux armv8l"}});
  call("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}});
  // Headless, the page never has the system's focus; a phone's page in front has it.
  call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
}

int ChromiumBrowser::openTab() {
  const std::string target = json::value_to<std::string>(
      callBrowser("Target.createTarget", {{"url", "about:blank"}}).at("targetId"));
  attachPhone(target);
  useTab(static_cast<int>(tabs_.size()) - 1);
  return static_cast<int>(tabs_.size()) - 1;
}

void ChromiumBrowser::useTab(int tab) {
  session_ = tabs_.at(static_cast<std::size_t>(tab)).session;
  callBrowser("Target.activateTarget", {{"targetId", tabs_[static_cast<std::size_t>(tab)].target}});
}

ChromiumBrowser::~ChromiumBrowser() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(toBrowser_);
  if (reader_.joinable()) reader_.join();
  close(fromBrowser_);
}

void ChromiumBrowser::readMessages() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fromBrowser_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\0')) != std::string::npos;) {
      json::object message = json::parse(std::string_view(pending).substr(0, end)).as_object();
      pending.erase(0, end + 1);
      std::lock_guard lock(mu_);
      if (const json::value* id = message.if_contains("id")) {
        answers_[id->to_number<std::int64_t>()] = std::move(message);
      } else {
        events_.push_back(std::move(message));
      }
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mu_);
  ended_ = true;
  changed_.notify_all();
}

json::value ChromiumBrowser::send(const std::optional<std::string>& session,
                                  const std::string& method, json::object params) {
  std::int64_t id;
  {
    std::lock_guard lock(mu_);
    id = nextId_++;
  }
  json::object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (session) message["sessionId"] = *session;
  std::string text = json::serialize(message);
  text += '\0';
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t put = write(toBrowser_, text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::runtime_error("the browser is gone");
    written += static_cast<std::size_t>(put);
  }
  std::unique_lock lock(mu_);
  if (!changed_.wait_for(lock, 30s, [&] { return ended_ || answers_.contains(id); })) {
    throw std::runtime_error("no answer to " + method);
  }
  if (!answers_.contains(id)) throw std::runtime_error("the browser ended during " + method);
  json::object answer = std::move(answers_[id]);
  answers_.erase(id);
  if (const json::value* error = answer.if_contains("error")) {
    throw std::runtime_error(method + ": " + json::serialize(*error));
  }
  return answer["result"];
}

json::value ChromiumBrowser::call(const std::string& method, json::object params) {
  return send(session_, method, std::move(params));
}

json::value ChromiumBrowser::callBrowser(const std::string& method, json::object params) {
  return send(std::nullopt, method, std::move(params));
}

json::value ChromiumBrowser::evaluate(const std::string& expression) {
  json::value result =
      call("Runtime.evaluate",
           {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (const json::value* thrown = result.as_object().if_contains("exceptionDetails")) {
    throw std::runtime_error("page threw: " + json::serialize(*thrown));
  }
  const json::object& value = result.at("result").as_object();
  const json::value* plain = value.if_contains("value");
  return plain ? *plain : json::value();
}

std::string ChromiumBrowser::evaluateText(const std::string& expression) {
  const json::value value = evaluate(expression);
  return value.is_string() ? std::string(value.as_string()) : json::serialize(value);
}

std::optional<json::object> ChromiumBrowser::waitForEvent(const std::string& method,
                                                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  std::optional<json::object> found;
  changed_.wait_for(lock, timeout, [&] {
    for (auto event = events_.begin(); event != events_.end(); ++event) {
      // Events of the other tabs wait for calls that go to them.
      const json::value* session = event->if_contains("sessionId");
      if (session && *session != session_.c_str()) continue;
      if (event->at("method") == method.c_str()) {
        found = std::move((*event)["params"].as_object());
        events_.erase(event);
        return true;
      }
    }
    return ended_;
  });
  return found;
}

void ChromiumBrowser::dropEvents() {
  std::lock_guard lock(mu_);
  events_.clear();
}

void ChromiumBrowser::waitForLoad() {
  if (!waitForEvent("Page.loadEventFired", 20s)) throw std::runtime_error("page did not load");
}

void ChromiumBrowser::navigate(const std::string& url) {
  dropEvents();
  call("Page.navigate", {{"url", url}});
  waitForLoad();
}

void ChromiumBrowser::reload() {
  dropEvents();
  call("Page.reload");
  waitForLoad();
}

void ChromiumBrowser::typeKeys(const std::string& text) {
  for (const char c : text) {
    const std::string key(1, c);
    call("Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", key}, {"text", key}});
    call("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", key}});
  }
}

void ChromiumBrowser::pressEnter() {
  call("Input.dispatchKeyEvent", {{"type", "keyDown"},
                                  {"key", "Enter"},
                                  {"code", "Enter"},
                                  {"windowsVirtualKeyCode", 13},
                                  {"text", "\r"}});
  call("Input.dispatchKeyEvent",
       {{"type", "keyUp"}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13}});
}

void ChromiumBrowser::pressBackspace() {
  call("Input.dispatchKeyEvent", {{"type", "rawKeyDown"},
                                  {"key", "Backspace"},
                                  {"code", "Backspace"},
                                  {"windowsVirtualKeyCode", 8}});
  call("Input.dispatchKeyEvent", {{"type", "keyUp"},
                                  {"key", "Backspace"},
                                  {"code", "Backspace"},
                                  {"windowsVirtualKeyCode", 8}});
}

std::string ChromiumBrowser::screenshotPng() {
  const json::value shot = call("Page.captureScreenshot", {{"format", "png"}});
  const std::string_view data = shot.at("data").as_string();
  // Base64 back to bytes.
  std::string png;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : data) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      png += static_cast<char>(bits >> 16 & 0xFF);
      png += static_cast<char>(bits >> 8 & 0xFF);
      png += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  if (count == 3) {
    png += static_cast<char>(bits >> 10 & 0xFF);
    png += static_cast<char>(bits >> 2 & 0xFF);
  } else if (count == 2) {
    png += static_cast<char>(bits >> 4 & 0xFF);
  }
  return png;
}

}  // namespace skribel::testing
