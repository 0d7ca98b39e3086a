#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "input/portal/portal_bus.h"
#include "input/portal/portal_layout_check.h"
#include "input/typist.h"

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
// The portal types only what the keyboard layout of the desktop has (see PortalLayoutCheck): a
// character it lacks is dropped while the portal answers as if it had been typed. So every
// text is checked against the keymap the compositor hands its clients first, and a text with
// a character the desktop cannot type fails whole, naming those characters, before any of its
// keys is sent.
//
// When the user refuses, or does not answer in time, the event fails (and with it the events
// that waited for the answer, see refusedConsent); the next event asks again.
//
// Each key call is answered on its own slot (BusSlot): a key is sent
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
  using KeymapSource = PortalLayoutCheck::KeymapSource;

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
  bool lost() const override { return bus_->lost(); }

  // Whether `error`, or an error it grew from, says the user did not allow typing: refused in
  // the desktop's dialog, or left it unanswered.
  static bool refusedConsent(const Error& error);

 private:
  PortalTypist(const Options& options, std::unique_ptr<PortalBus> bus);
  Result<void> startSession();
  // Starts a session for the strokes, refusing them first when the desktop cannot type them.
  Result<void> openSession(const std::vector<Stroke>& strokes,
                           const std::vector<std::uint32_t>& keysyms);
  Result<void> sendKeysyms(const std::vector<std::uint32_t>& keysyms);
  // Sends one key event and waits for its answer; the error that stops the text when it was
  // not taken.
  enum class KeyFate { Taken, TakenAfterLoss, Refused, Unanswered };
  Result<KeyFate> sendKey(std::uint32_t keysym, bool pressed, std::optional<Error>* stop);
  void onKeyReply(const CallReply& reply);
  // Waits once more for the answer to a press that came too late in the last event, and
  // releases its key when the portal took it.
  void settleLateKey();
  void releaseHeldKeys();
  // Asks the portal's backend, without waiting, a question it answers in order with the keys:
  // once it answers, it has handed on the first `presses` presses of the text.
  void sendBarrier(std::size_t presses);
  void dropBarriers();
  void onServiceLeft(std::string_view name, std::string_view before);
  static Error sessionClosedError();
  // Ends the session and forgets it; waiting for the portal's answer or not (the portal may be
  // the one that hangs).
  void closeSession(bool wait);

  // Declared first, so that the slots below are dropped before the connection.
  std::unique_ptr<PortalBus> bus_;
  Options options_;
  std::uint32_t version_ = 0;
  std::string session_;  // the session's object path, empty when there is none
  BusSlot closedSlot_;
  bool sessionClosed_ = false;
  // Why the session cannot be trusted any more (it was closed, a service behind it left the
  // bus, the seat's keymap changed); the next key is not sent into it.
  std::optional<Error> sessionLost_;
  std::string sessionKeymap_;  // the seat's keymap as the session found it
  std::vector<BusSlot> serviceSlots_;

  PortalLayoutCheck layout_;

  // The key call in flight: the slot its answer comes to, and the answer.
  struct KeyCall {
    BusSlot slot;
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

  // The portal's backend (PortalBus::remoteDesktopBackend) and the questions to it; the
  // presses of the text it is known to have handed on.
  std::string backend_;
  std::vector<BusSlot> barriers_;
  std::size_t barriersAnswered_ = 0;
  std::size_t handedOn_ = 0;
};

}  // namespace skribel
