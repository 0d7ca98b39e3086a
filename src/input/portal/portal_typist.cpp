#include "input/portal/portal_typist.h"

#include <set>
#include <utility>

#include "core/logger.h"
#include "core/text_format.h"
#include "input/portal/restore_token_file.h"
#include "input/stroke_keysyms.h"

namespace skribel {

namespace {

constexpr std::uint32_t kKeyboard = 1;             // device type bit
constexpr std::uint32_t kPersistUntilRevoked = 2;  // persist_mode
// Key calls are sent one at a time, each once the one before it was answered. The portal
// (xdg-desktop-portal 1.16) handles each call on a thread of a pool and passes it on to the
// desktop as that thread gets to it, so calls in flight together reach the desktop in any
// order: a Shift released after the next key, letters swapped. Its answer comes once the call
// has been passed on, so waiting for it keeps the order.

// The modifier keys a desktop presses to reach a character's level: Shift for a capital
// letter, AltGr for a third-level one. A session that follows one that stopped in the middle of
// a text starts by releasing them and the keys whose fate is unknown: KWin 5.27 keeps any key
// held past the end of the portal's session, and of its backend, that pressed it, and lets
// another release it. (Mutter 43 releases a device's keys as its session ends, except the
// Shift it pressed for a capital letter, and lets no other device release that.)
constexpr std::uint32_t kLevelKeysyms[] = {0xffe1, 0xffe2, 0xfe03};  // Shift, AltGr

// Presses between two questions to the portal's backend whether it has handled them.
constexpr std::size_t kKeysPerBarrier = 16;

// For the seat's keyboard to come once the session started: a compositor without a keyboard of
// its own may count the session's virtual one.
constexpr std::chrono::milliseconds kKeymapWait{2000};

// "5 seconds", "300 milliseconds".
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return format("%d seconds", duration.count() / 1000);
  return format("%d milliseconds", duration.count());
}

}  // namespace

PortalTypist::PortalTypist(const Options& options, std::unique_ptr<PortalBus> bus)
    : bus_(std::move(bus)), options_(options), layout_(options.keymap) {}

Result<std::unique_ptr<PortalTypist>> PortalTypist::connect(const Options& options) {
  auto bus = PortalBus::connect();
  if (!bus) return bus.error();
  auto offered = (*bus)->remoteDesktop();
  if (!offered) return offered.error();
  if ((offered->devices & kKeyboard) == 0) {
    return Error("the remote desktop of the desktop portal offers no keyboard");
  }
  std::unique_ptr<PortalTypist> typist(new PortalTypist(options, std::move(*bus)));
  typist->version_ = offered->version;
  auto watching = typist->bus_->watchServices(
      [self = typist.get()](std::string_view name, std::string_view before) {
        self->onServiceLeft(name, before);
      });
  if (!watching) return watching.error();
  typist->serviceSlots_ = std::move(*watching);
  return typist;
}

PortalTypist::~PortalTypist() {
  // The portal has the session's end before the program's.
  if (!bus_->lost()) closeSession(true);
}

bool PortalTypist::refusedConsent(const Error& error) { return PortalBus::refusedByUser(error); }

Error PortalTypist::sessionClosedError() {
  return Error("the desktop closed the remote desktop session; the next event asks again");
}

void PortalTypist::onServiceLeft(std::string_view name, std::string_view before) {
  // A service taking a name it did not have (started on demand) ends nothing.
  if (before.empty() || session_.empty() || sessionLost_) return;
  // Another backend (the GTK one beside GNOME's, say) serves no remote desktop: its leaving
  // ends nothing, and taken for a loss it would have the user asked again for nothing.
  if (PortalBus::isBackend(name) && !backend_.empty() && backend_ != before) return;
  sessionLost_ = Error(format("%s left the session bus", name));
}

Result<void> PortalTypist::startSession() {
  auto created = bus_->request("CreateSession", "", {{"session_handle_token", bus_->handleToken()}},
                               {}, options_.answerTimeout, sessionLost_);
  if (!created) return created.error();
  session_ = created->strings["session_handle"];
  if (session_.empty()) return Error("the remote desktop portal opened no session");
  sessionClosed_ = false;
  sessionLost_.reset();
  sessionKeymap_.clear();
  auto closed = bus_->watchClosed(session_, [this] {
    sessionClosed_ = true;
    sessionLost_ = sessionClosedError();
  });
  if (!closed) return closed.error();
  closedSlot_ = std::move(*closed);

  std::map<std::string, std::string> strings;
  std::map<std::string, std::uint32_t> numbers{{"types", kKeyboard}};
  // Restore tokens came with version 2; an older portal rejects the options.
  const bool persistent = version_ >= 2 && !options_.restoreTokenPath.empty();
  if (persistent) {
    numbers["persist_mode"] = kPersistUntilRevoked;
    if (auto token = readRestoreToken(options_.restoreTokenPath)) strings["restore_token"] = *token;
  }
  auto selected = bus_->request("SelectDevices", session_, std::move(strings), numbers,
                                options_.answerTimeout, sessionLost_);
  if (!selected) {
    closeSession(false);
    return selected.error();
  }
  auto started = bus_->request("Start", session_, {}, {}, options_.answerTimeout, sessionLost_);
  if (!started) {
    closeSession(false);
    return started.error();
  }
  if ((started->numbers["devices"] & kKeyboard) == 0) {
    closeSession(false);
    return Error("the keyboard was not allowed in the remote desktop session");
  }
  backend_ = bus_->remoteDesktopBackend();
  if (persistent) {
    // A restore token serves once: the one just used is spent, whether or not a new one came.
    if (auto kept = writeRestoreToken(options_.restoreTokenPath, started->strings["restore_token"]);
        !kept) {
      logf("Cannot keep the permission to type for the next run: %v", kept.error());
    }
  }
  return {};
}

void PortalTypist::closeSession(bool wait) {
  if (!session_.empty() && !sessionClosed_) bus_->closeSession(session_, wait);
  closedSlot_ = {};
  session_.clear();
  sessionClosed_ = false;
  sessionLost_.reset();
  sessionKeymap_.clear();
}

Result<PortalTypist::KeyFate> PortalTypist::sendKey(std::uint32_t keysym, bool pressed,
                                                    std::optional<Error>* stop) {
  // Whatever else comes for the call before is dropped with its slot.
  key_ = {};
  auto sent = bus_->notifyKey(session_, keysym, pressed,
                              [this](const CallReply& reply) { onKeyReply(reply); });
  if (!sent) return sent.error();
  key_.slot = std::move(*sent);
  auto answered = bus_->waitUntil([this] { return key_.fate.has_value(); },
                                  std::chrono::steady_clock::now() + options_.keyTimeout);
  if (!answered) return answered.error();
  if (!*answered) {
    // Its answer is awaited once more before the next event (settleLateKey); the call keeps its
    // slot till then.
    *stop = Error(format("the remote desktop portal did not answer a key within %s",
                         durationText(options_.keyTimeout)));
    return KeyFate::Unanswered;
  }
  key_.slot = {};
  switch (*key_.fate) {
    case KeyFate::Taken:
      break;
    case KeyFate::TakenAfterLoss:
      *stop = *sessionLost_;
      break;
    case KeyFate::Refused:
      // The portal says Closed before it refuses keys for that reason.
      *stop = sessionClosed_
                  ? sessionClosedError()
                  : Error(format("the remote desktop portal refused a key: %s", key_.error));
      break;
    case KeyFate::Unanswered:
      *stop = Error(format("the remote desktop portal did not answer a key: %s", key_.error));
      break;
  }
  return *key_.fate;
}

void PortalTypist::onKeyReply(const CallReply& reply) {
  if (key_.fate) return;
  switch (reply.kind) {
    case CallReply::Kind::Answered:
      key_.fate = sessionLost_ ? KeyFate::TakenAfterLoss : KeyFate::Taken;
      return;
    case CallReply::Kind::Refused:
      key_.fate = KeyFate::Refused;
      break;
    case CallReply::Kind::NoReply:
      // The portal may have passed the key on before.
      key_.fate = KeyFate::Unanswered;
      break;
  }
  key_.error = reply.error;
}

void PortalTypist::settleLateKey() {
  if (!lateRelease_) return;
  // The portal that did not answer a press in time may have passed it on since, and the
  // release sent after it may have overtaken it there: released once more, the desktop holds
  // no key down (KDE's keeps it held, with Shift, past the session's end).
  auto answered = bus_->waitUntil([this] { return key_.fate.has_value(); },
                                  std::chrono::steady_clock::now() + options_.keyTimeout);
  key_.slot = {};
  if (answered && *answered &&
      (*key_.fate == KeyFate::Taken || *key_.fate == KeyFate::TakenAfterLoss)) {
    std::optional<Error> ignored;
    (void)sendKey(*lateRelease_, false, &ignored);
    key_.slot = {};
  }
  lateRelease_.reset();
}

void PortalTypist::releaseHeldKeys() {
  std::optional<Error> ignored;
  std::set<std::uint32_t> released;
  for (const std::uint32_t keysym : toRelease_) {
    if (released.insert(keysym).second) (void)sendKey(keysym, false, &ignored);
  }
  for (const std::uint32_t keysym : kLevelKeysyms) {
    if (released.insert(keysym).second) (void)sendKey(keysym, false, &ignored);
  }
  key_.slot = {};
  toRelease_.clear();
  stoppedMidText_ = false;
}

void PortalTypist::sendBarrier(std::size_t presses) {
  if (backend_.empty()) return;
  // The backend handles calls in order: once it answers, it has handled every key before.
  BusSlot asked = bus_->askInOrder(backend_, [this, presses](bool answered) {
    if (answered) handedOn_ = std::max(handedOn_, presses);
    ++barriersAnswered_;
  });
  if (asked) barriers_.push_back(std::move(asked));
}

void PortalTypist::dropBarriers() {
  barriers_.clear();
  barriersAnswered_ = 0;
}

Result<void> PortalTypist::sendKeysyms(const std::vector<std::uint32_t>& keysyms) {
  // Presses the portal took while the session stood, and of them those its backend is known to
  // have handed on: the portal answers a key once it has queued it for its backend, which may
  // be many keys behind.
  std::size_t taken = 0;
  handedOn_ = 0;
  sessionEndedUntyped_ = false;
  dropBarriers();
  std::optional<Error> stop;
  bool inDoubt = false;  // the last press: answered after the session was lost, or not at all
  for (const std::uint32_t keysym : keysyms) {
    // What came meanwhile (the session's end, a service leaving) stops the text before its
    // next key.
    if (auto handled = bus_->handlePending(); !handled) {
      return Error(handled.error()).setProgress({handedOn_, taken - handedOn_});
    }
    if (sessionLost_) {
      stop = *sessionLost_;
      break;
    }
    auto pressed = sendKey(keysym, true, &stop);
    if (!pressed) return Error(pressed.error()).setProgress({handedOn_, taken - handedOn_ + 1});
    if (*pressed == KeyFate::Refused) break;
    if (*pressed == KeyFate::Unanswered) {
      inDoubt = true;
      if (!key_.fate) {
        // Still awaited: released behind it now, and once more when it comes.
        bus_->releaseWithoutAnswer(session_, keysym);
        lateRelease_ = keysym;
      }
      break;
    }
    if (*pressed == KeyFate::TakenAfterLoss) {
      inDoubt = true;
    } else if (++taken % kKeysPerBarrier == 0) {
      sendBarrier(taken);
    }
    // A key pressed is released, whatever came since.
    std::optional<Error> released;
    auto release = sendKey(keysym, false, &released);
    if (!release) return Error(release.error()).setProgress({handedOn_, taken - handedOn_});
    if (*release == KeyFate::Unanswered && !key_.fate) key_.slot = {};
    if (!stop) stop = std::move(released);
    if (stop) break;
  }
  if (!stop) return {};
  // How much the backend has handed on, once it has handled every key before this question.
  sendBarrier(taken);
  if (!barriers_.empty()) {
    (void)bus_->waitUntil([this] { return barriersAnswered_ == barriers_.size(); },
                          std::chrono::steady_clock::now() + options_.keyTimeout);
  } else if (backend_.empty()) {
    handedOn_ = taken;  // no backend to ask: the portal's word is all there is
  }
  dropBarriers();
  const std::size_t unsure = taken - handedOn_ + (inDoubt ? 1 : 0);
  toRelease_.assign(keysyms.begin() + static_cast<std::ptrdiff_t>(handedOn_),
                    keysyms.begin() + static_cast<std::ptrdiff_t>(handedOn_ + unsure));
  stoppedMidText_ = taken > 0 || inDoubt;
  sessionEndedUntyped_ = !stoppedMidText_ && (sessionClosed_ || sessionLost_);
  // A press awaited still keeps the session till its answer comes.
  if (lateRelease_) {
    sessionLost_ = *stop;
  } else {
    closeSession(false);
  }
  return stop->setProgress({handedOn_, unsure});
}

Result<void> PortalTypist::openSession(const std::vector<Stroke>& strokes,
                                       const std::vector<std::uint32_t>& keysyms) {
  bool unknown = false;
  // A text the desktop cannot type is refused before the user is asked, where the seat has a
  // keyboard already; a bare compositor gets one with the session.
  if (auto refused = layout_.untypable(strokes, keysyms, std::chrono::milliseconds(0), &unknown);
      refused && !unknown) {
    return *refused;
  }
  if (auto started = startSession(); !started) return started;
  if (stoppedMidText_) releaseHeldKeys();
  auto refused = layout_.untypable(strokes, keysyms, kKeymapWait, &unknown);
  if (!unknown) sessionKeymap_ = layout_.keymapText();
  if (refused) return *refused;
  return {};
}

Result<void> PortalTypist::type(const std::vector<Stroke>& strokes) {
  if (bus_->lost()) return Error("the connection to the session bus is gone");
  if (auto handled = bus_->handlePending(); !handled) return handled;
  settleLateKey();
  const auto keysyms = keysymsOf(strokes);
  if (!keysyms) return keysyms.error();
  if (!session_.empty() && !sessionLost_) {
    bool unknown = false;
    auto refused = layout_.untypable(strokes, *keysyms, kKeymapWait, &unknown);
    // A seat whose keyboard went or changed may have lost the session's keyboard with it.
    if (!sessionKeymap_.empty() && (unknown || layout_.keymapText() != sessionKeymap_)) {
      sessionLost_ = Error("the seat's keyboard changed");
    } else if (refused) {
      return *refused;
    } else if (sessionKeymap_.empty()) {
      sessionKeymap_ = layout_.keymapText();  // the first the session sees
    }
  }
  const bool kept = !session_.empty() && !sessionLost_;
  if (!kept) {
    if (sessionLost_) logf("Opening a new remote desktop session: %s", sessionLost_->message());
    closeSession(false);
    if (auto opened = openSession(strokes, *keysyms); !opened) return opened;
  }
  auto sent = sendKeysyms(*keysyms);
  // The session kept from an earlier event turned out to be lost (its end was on its way as
  // the event began) before any key of this one was typed: a new session types it.
  if (!sent && kept && sessionEndedUntyped_) {
    logf("Opening a new remote desktop session: %s", sent.error().message());
    if (auto opened = openSession(strokes, *keysyms); !opened) return opened;
    sent = sendKeysyms(*keysyms);
  }
  return sent;
}

}  // namespace skribel
