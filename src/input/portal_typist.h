#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "input/typing_options.h"
#include "input/typist.h"

struct sd_bus;
struct sd_bus_slot;

namespace skribel {

// Types through the remote desktop interface of the desktop portal
// (org.freedesktop.portal.RemoteDesktop on the session bus), the way GNOME and KDE let a
// program type on Wayland.
//
// The first event that needs it opens one session for the run: CreateSession, SelectDevices
// with the keyboard, Start, where the desktop asks the user to allow it. The session is kept;
// each key is a press and a release sent with NotifyKeyboardKeysym, in order, and an event
// returns once the portal has taken all of its keys. A portal of interface version 2 or later
// is asked for a persistent session, and the restore token it gives back is kept in the user's
// state directory, so that later runs are allowed without asking again.
//
// When the user refuses, the event fails; the next event asks again. When the desktop closes
// the session (the user stopped it), the next event fails saying so, and the one after asks
// again.
class PortalTypist final : public Typist {
 public:
  struct Options {
    std::chrono::milliseconds answerTimeout;  // for the user to answer the desktop's question
    std::filesystem::path restoreTokenPath;   // empty: keep no token
  };

  // Connects to the session bus and checks that the portal offers remote desktop with a
  // keyboard. Asks the user nothing yet.
  static Result<std::unique_ptr<PortalTypist>> connect(const Options& options);
  PortalTypist(const PortalTypist&) = delete;
  PortalTypist& operator=(const PortalTypist&) = delete;
  ~PortalTypist() override;

  Result<void> type(const std::vector<Stroke>& strokes) override;
  bool lost() const override { return lost_; }

 private:
  struct Answer {
    std::map<std::string, std::string> strings;
    std::map<std::string, std::uint32_t> numbers;
  };
  explicit PortalTypist(const Options& options);
  Result<void> startSession();
  // Calls a method of the remote desktop interface that the user or the desktop answers later
  // (CreateSession, SelectDevices, Start) and waits for the answer.
  Result<Answer> request(const char* method, bool forSession,
                         std::map<std::string, std::string> strings,
                         const std::map<std::string, std::uint32_t>& numbers);
  Result<void> sendKeysyms(const std::vector<std::uint32_t>& keysyms);
  // Handles bus traffic until `done` holds; false when the deadline passed first.
  template <class Done>
  Result<bool> waitUntil(Done done, std::chrono::steady_clock::time_point deadline);
  Result<void> handlePending();
  Error lostBus(int code);
  static Error sessionClosedError();
  void closeSession();

  friend struct PortalSignals;

  Options options_;
  sd_bus* bus_ = nullptr;
  std::string sender_;  // our unique name as it appears in request paths
  std::uint32_t version_ = 0;
  std::uint64_t tokens_ = 0;
  std::string session_;  // the session's object path, empty when there is none
  sd_bus_slot* closedSlot_ = nullptr;
  bool sessionClosed_ = false;
  bool lost_ = false;

  // The request being answered.
  std::optional<std::uint32_t> response_;
  Answer answer_;

  // The key calls not answered yet, and the first error among them.
  std::size_t unanswered_ = 0;
  std::optional<std::string> keyError_;
};

}  // namespace skribel
