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
// that waited for the answer, see refusedConsent); the next event asks again.
//
// Each key call is answered on its own slot, matched to the call by its serial: a key is sent
// only once the one before it was answered, and an answer that comes after its call was given
// up on reaches nothing of a later event. A key the portal refuses, a key it does not answer
// within the key timeout, and the session's end stop the text at once: no further key of it is
// sent (the one pressed is released), the session is closed, and the error says how many of
// the text's keys were typed, and how many more may have been (Error::progress).
//
// The portal answers a key once it has queued it for its backend, which may be many keys
// behind. So every 16 keys, and once more when a text stops, the backend itself is asked, by
// its unique bus name, a question it answers in order with the keys (a property of its remote
// desktop): once it answers, it has handed those keys on. A text that stops counts as typed
// the keys the backend has handed on, and as in doubt those the portal took after them.
//
// What shows that the desktop behind the session is gone is watched: the session's Closed
// signal, the portal and its backend leaving the session bus (org.freedesktop.portal.Desktop,
// the org.freedesktop.impl.portal.desktop.* that serves the remote desktop, or any of them when
// it cannot be told, and mutter's org.gnome.Mutter.RemoteDesktop), and a change of the seat's
// keymap. Seen while a text is typed, any of them stops it before its
// next key; seen between events, the next event opens a new session, asking the user again
// where the desktop asks, instead of sending keys into a dead one. A session that follows one
// that stopped in the middle of a text first releases the keys the desktop may still hold.
//
// What stays unseen: a backend that lost its own link to the compositor while it answers every
// key with success (xdg-desktop-portal-kde 5.27, see README) shows nothing at all.
class PortalTypist final : public Typist {
 public:
  // The keymap in XKB text form, waiting up to the given time for one to come.
  using KeymapSource = std::function<Result<std::string>(std::chrono::milliseconds)>;

  struct Options {
    std::chrono::milliseconds answerTimeout;  // for the user to answer the desktop's question
    std::filesystem::path restoreTokenPath;   // empty: keep no token
    KeymapSource keymap;  // empty: the one the compositor hands its clients (WaylandSeatKeymap)
    std::chrono::milliseconds keyTimeout{5000};  // for the portal to answer a key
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
  // Starts a session for the strokes, refusing them first when the desktop cannot type them.
  Result<void> openSession(const std::vector<Stroke>& strokes,
                           const std::vector<std::uint32_t>& keysyms);
  // Calls a method of the remote desktop interface that the user or the desktop answers later
  // (CreateSession, SelectDevices, Start) and waits for the answer.
  Result<Answer> request(const char* method, bool forSession,
                         std::map<std::string, std::string> strings,
                         const std::map<std::string, std::uint32_t>& numbers);
  Result<void> sendKeysyms(const std::vector<std::uint32_t>& keysyms);
  // Sends one key event and waits for its answer; the error that stops the text when it was
  // not taken.
  enum class KeyFate { Taken, TakenAfterLoss, Refused, Unanswered };
  Result<KeyFate> sendKey(std::uint32_t keysym, std::uint32_t state, std::optional<Error>* stop);
  // Waits once more for the answer to a press that came too late in the last event, and
  // releases its key when the portal took it.
  void settleLateKey();
  void releaseWithoutAnswer(std::uint32_t keysym);
  void releaseHeldKeys();
  // The unique bus name of the portal's backend that serves the remote desktop, when it can be
  // told: asked whether it has handled the keys (sendBarrier).
  void findBackend();
  // Asks the backend, without waiting, a question it answers in order with the keys: once it
  // answers, it has handed on the first `presses` presses of the text.
  void sendBarrier(std::size_t presses);
  void dropBarriers();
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
  // Ends the session and forgets it; waiting for the portal's answer or not (the portal may be
  // the one that hangs).
  void closeSession(bool wait);
  // Calls `method` of `interface` at `path` of the portal without waiting for an answer.
  void callWithoutAnswer(const char* path, const char* interface, const char* method);
  Result<void> watchServices();

  friend struct PortalSignals;

  Options options_;
  sd_bus* bus_ = nullptr;
  std::string sender_;  // our unique name as it appears in request paths
  std::uint32_t version_ = 0;
  std::uint64_t tokens_ = 0;
  std::string session_;  // the session's object path, empty when there is none
  sd_bus_slot* closedSlot_ = nullptr;
  bool sessionClosed_ = false;
  // Why the session cannot be trusted any more (it was closed, a service behind it left the
  // bus, the seat's keymap changed); the next key is not sent into it.
  std::optional<Error> sessionLost_;
  std::string sessionKeymap_;  // the seat's keymap as the session found it
  std::vector<sd_bus_slot*> serviceSlots_;
  bool lost_ = false;

  // The request being answered.
  std::optional<std::uint32_t> response_;
  Answer answer_;

  // What the desktop can type, from the keymap read last.
  std::unique_ptr<WaylandSeatKeymap> seatKeymap_;
  std::string keymapText_;
  std::optional<PortalKeymap> keymap_;
  std::set<char32_t> logged_;  // the characters refused so far, each logged once

  // The key call in flight: its serial, the slot its answer comes to, and the answer.
  struct KeyCall {
    std::uint64_t cookie = 0;
    sd_bus_slot* slot = nullptr;
    std::optional<KeyFate> fate;
    std::string error;
  };
  KeyCall key_;
  std::optional<std::uint32_t> lateRelease_;  // the key of a press whose answer is awaited
  // The last session stopped in the middle of a text: the next one first lets go of the keys
  // the desktop may still hold down (releaseHeldKeys), these among them.
  bool stoppedMidText_ = false;
  bool sessionEndedUntyped_ = false;  // the last text stopped at the session's end, untyped
  std::vector<std::uint32_t> toRelease_;

  // The portal's backend and the questions to it not answered yet; the presses of the text
  // it is known to have handed on.
  std::string backend_;
  struct Barrier {
    std::uint64_t cookie = 0;
    sd_bus_slot* slot = nullptr;
    std::size_t presses = 0;
  };
  std::vector<Barrier> barriers_;
  std::size_t handedOn_ = 0;
};

}  // namespace skribel
