#pragma once

#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/scratch_dir.h"

namespace skribel::testing {

// Debian's Chromium, headless, on a fresh profile, driven over its DevTools protocol through
// the pipe it offers on file descriptors 3 and 4: no port to pick and none another test can
// take. It has one page, emulating a phone (412 × 915 CSS pixels, touch, an Android
// browser's user agent), to which every call goes, until another tab is opened.
class ChromiumBrowser {
 public:
  static constexpr const char* kPath = "/usr/bin/chromium";
  static bool installed();

  ChromiumBrowser();
  ~ChromiumBrowser();
  ChromiumBrowser(const ChromiumBrowser&) = delete;
  ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

  // A command to the page; its result. Throws std::runtime_error on an error answer or when
  // no answer comes within 30 seconds.
  boost::json::value call(const std::string& method, boost::json::object params = {});
  // A command to the browser itself.
  boost::json::value callBrowser(const std::string& method, boost::json::object params = {});

  // The value of a JavaScript expression in the page, promises awaited; throws on an
  // exception in the page.
  boost::json::value evaluate(const std::string& expression);
  std::string evaluateText(const std::string& expression);
  bool evaluateTrue(const std::string& expression) { return evaluate(expression) == true; }

  // Opens `url` and waits until its document has loaded.
  void navigate(const std::string& url);
  void reload();

  // The parameters of the next event named `method` that the page reported, waiting for it
  // up to `timeout`.
  std::optional<boost::json::object> waitForEvent(
      const std::string& method, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Forgets the events reported so far.
  void dropEvents();

  // Keys as a keyboard sends them, through the browser's input pipeline.
  void typeKeys(const std::string& text);  // printable ASCII
  void pressEnter();
  void pressBackspace();

  // A PNG of the page as the phone shows it.
  std::string screenshotPng();

  // Opens another tab of this browser (the same storage, the same phone) and brings it to
  // the front; calls go to it from now on. Tabs are numbered from 0, the first.
  int openTab();
  // Brings tab `tab` to the front; calls go to it from now on.
  void useTab(int tab);

 private:
  boost::json::value send(const std::optional<std::string>& session, const std::string& method,
                          boost::json::object params);
  void readMessages();
  void waitForLoad();
  // Attaches to the page `target` as a phone's, and makes it the one calls go to.
  void attachPhone(const std::string& target);

  ScratchDir profile_;
  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::thread reader_;

  std::mutex mu_;
  std::condition_variable changed_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, boost::json::object> answers_;
  std::deque<boost::json::object> events_;
  bool ended_ = false;

  std::string session_;  // the tab calls go to
  struct Tab {
    std::string target;
    std::string session;
  };
  std::vector<Tab> tabs_;
};

}  // namespace skribel::testing
