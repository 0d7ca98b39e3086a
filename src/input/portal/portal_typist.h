#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "input/portal/portal_keymap.h"
#include "input/portal/wayland_seat_keymap.h"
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
// The portal types only what the keyboard layout of the desktop has (see PortalKeymap): a
// character it lacks is dropped while the portal answers as if it had been typed. So every
// text is checked against the keymap the compositor hands its clients first, and a text with
// a character the desktop cannot type fails whole, naming those characters, before any of its
// keys is sent.
//
// When the user refuses, or does not answer in time, the event fails (and with it the events
// that waited for the answer, see refusedConsent); the next event asks again. When the desktop
// closes the session (the user stopped it), the next event fails saying so, and the one after
// asks again.
class PortalTypist final : public Typist {
 public:
  // The keymap in XKB text form, waiting up to the given time for one to come.
  using KeymapSource = std::function<Result<std::string>(std::chrono::milliseconds)>;

  struct Options {
    std::chrono::milliseconds answerTimeout;  // for the user to answer the desktop's question
    std::filesystem::path restoreTokenPath;   // empty: keep no token
    KeymapSource keymap;  // empty: the one the compositor hands its clients (WaylandSeatKeymap)
  };

  // Connects to the session bus and checks that the portal offers remote desktop with a
  // keyboard. Asks the user nothing yet.
  static Result<std::unique_ptr<PortalTypist>> connect(const Options& options);
  PortalTypist(const PortalTypist&) = delete;
  PortalTypist& operator=(const PortalTypist&) = delete;
  ~PortalTypist() override;

  Result<void> type(const std::vector<Stroke>& strokes) override;
  bool lost() const override { return lost_; }

  // Whether `error`, or an error it grew from, says the user did not allow typing: refused in
  // the desktop's dialog, or left it unanswered.
  static bool refusedConsent(const Error& error);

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
  // The error that refuses the strokes when the desktop cannot type some of them, waiting up
  // to `wait` for the compositor's keymap; nullopt when all can be typed. Without a keymap it
  // cannot tell, and answers the error `unknown`.
  std::optional<Error> untypable(const std::vector<Stroke>& strokes,
                                 const std::vector<std::uint32_t>& keysyms,
                                 std::chrono::milliseconds wait, bool* unknown);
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

  // What the desktop can type, from the keymap read last.
  std::unique_ptr<WaylandSeatKeymap> seatKeymap_;
  std::string keymapText_;
  std::optional<PortalKeymap> keymap_;
  std::set<char32_t> logged_;  // the characters refused so far, each logged once

  // The key calls not answered yet, and the first error among them.
  std::size_t unanswered_ = 0;
  std::optional<std::string> keyError_;
};

}  // namespace skribel
