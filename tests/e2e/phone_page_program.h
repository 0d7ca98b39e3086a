#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chromium_browser.h"
#include "desktop_program.h"
#include "harness/sealing.h"
#include "harness/x11/key_recorder_client.h"
#include "recording_proxy.h"

namespace skribel::testing {

// What a focused text field holds after these keys, starting from `text`: Return starts a
// line, BackSpace takes the last character back.
std::string fieldAfter(const std::vector<RecordedKey>& keys, std::string text = {});

std::size_t pressesOf(const std::vector<RecordedKey>& keys, unsigned long keysym);

// How many log messages start with `prefix`.
std::size_t countOf(const std::vector<std::string>& messages, const std::string& prefix);

// The real program showing its browser code (chosen with the panel's button, by keyboard),
// a recording X client with the keyboard focus, and a phone's browser not yet on the page.
class PhonePageProgram : public DesktopProgram {
 protected:
  void SetUp() override;

  // Opens the window's code in the browser and waits until the page has paired.
  void pair();
  // The same through a recording relay of the test's own, which becomes the page's origin:
  // every byte between page and program is kept, as someone on the Wi-Fi would keep them.
  void pairThroughTheWire();
  // The page's /text requests so far, each whole, as they crossed the relay. The relay keeps a
  // request before the program reads it, so once the page has an answer its request is here.
  std::vector<std::string> textRequests();
  // The event a /text request's sealed body holds, opened with the code's key; nullopt when the
  // body is not one sealed event under that key.
  std::optional<OpenedSeal> openEvent(const std::string& request);
  // The program's log once it holds a line for each event the page sent so far, as the relay
  // recorded them (none asked twice): the log's own thread writes lines after the answers.
  std::vector<std::string> logOfEvents();
  // Waits until the page has nothing more to send.
  void settled();
  // Waits until the page's connection state is `name` ("stopped", "elsewhere", ...).
  void waitForState(const std::string& name);
  // What the page's alert says; empty while it is hidden.
  std::string alert();
  // The key the window's code carries, as bytes.
  std::vector<unsigned char> pageKey() const;
  // Presses `key` (an X keysym name) on the program's display, as the person at the computer.
  void pressOnDesktop(const std::string& key);

  std::string state();
  std::string field();
  void click(const std::string& id);

  std::string appCode_;  // what the app's code held, shown first
  std::string code_;     // what the window's browser code holds
  std::string url_;      // the same on 127.0.0.1
  int port_ = 0;
  std::unique_ptr<KeyRecorder> recorder_;
  std::unique_ptr<ChromiumBrowser> browser_;
  std::unique_ptr<RecordingProxy> wire_;  // after pairThroughTheWire()
};

}  // namespace skribel::testing
