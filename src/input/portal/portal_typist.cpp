#include "input/portal/portal_typist.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/logger.h"
#include "core/text_format.h"
#include "core/utf8.h"
#include "input/portal/restore_token_file.h"
#include "input/stroke_keysyms.h"

namespace skribel {

namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSession[] = "org.freedesktop.portal.Session";
constexpr char kBackends[] = "org.freedesktop.impl.portal.desktop.";
constexpr char kBackendRemoteDesktop[] = "org.freedesktop.impl.portal.RemoteDesktop";

constexpr std::uint32_t kKeyboard = 1;             // device type bit
constexpr std::uint32_t kPersistUntilRevoked = 2;  // persist_mode
constexpr std::uint64_t kCallTimeoutMicros = 5'000'000;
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

// The services whose leaving the session bus ends the desktop's side of a session: the portal,
// its backends, and mutter's remote desktop, which GNOME's backend types through.
constexpr const char* kServiceMatches[] = {
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0namespace='org.freedesktop.impl.portal.desktop'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.gnome.Mutter.RemoteDesktop'",
};
// For the seat's keyboard to come once the session started: a compositor without a keyboard of
// its own may count the session's virtual one.
constexpr std::chrono::milliseconds kKeymapWait{2000};

constexpr char kNotAllowed[] = "the user did not allow typing through the remote desktop portal";
constexpr char kUnanswered[] = "the desktop did not answer the request to type within ";

std::string errnoText(int code) { return std::strerror(code < 0 ? -code : code); }

// "5 seconds", "300 milliseconds".
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return format("%d seconds", duration.count() / 1000);
  return format("%d milliseconds", duration.count());
}

// Our unique bus name as the portal puts it in request and session paths: ":1.42" is "1_42".
std::string pathPart(const char* uniqueName) {
  std::string part(uniqueName[0] == ':' ? uniqueName + 1 : uniqueName);
  std::replace(part.begin(), part.end(), '.', '_');
  return part;
}

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct ErrorFree {
  void operator()(sd_bus_error* error) const { sd_bus_error_free(error); }
};

}  // namespace

PortalTypist::PortalTypist(const Options& options) : options_(options) {}

Result<std::unique_ptr<PortalTypist>> PortalTypist::connect(const Options& options) {
  std::unique_ptr<PortalTypist> typist(new PortalTypist(options));
  if (const int r = sd_bus_open_user(&typist->bus_); r < 0) {
    typist->bus_ = nullptr;
    return Error(format("cannot reach the session bus: %s", errnoText(r)));
  }
  sd_bus_set_method_call_timeout(typist->bus_, kCallTimeoutMicros);
  const char* unique = nullptr;
  if (const int r = sd_bus_get_unique_name(typist->bus_, &unique); r < 0) {
    return Error(format("cannot reach the session bus: %s", errnoText(r)));
  }
  typist->sender_ = pathPart(unique);

  sd_bus_error error{};
  std::unique_ptr<sd_bus_error, ErrorFree> freeError(&error);
  std::uint32_t devices = 0;
  if (sd_bus_get_property_trivial(typist->bus_, kPortal, kPortalPath, kRemoteDesktop, "version",
                                  &error, 'u', &typist->version_) < 0 ||
      sd_bus_get_property_trivial(typist->bus_, kPortal, kPortalPath, kRemoteDesktop,
                                  "AvailableDeviceTypes", &error, 'u', &devices) < 0) {
    return Error(format("the desktop portal offers no remote desktop (%s): %s", kRemoteDesktop,
                        error.message != nullptr ? error.message : "no answer"));
  }
  if ((devices & kKeyboard) == 0) {
    return Error("the remote desktop of the desktop portal offers no keyboard");
  }
  if (auto watching = typist->watchServices(); !watching) return watching.error();
  return typist;
}

PortalTypist::~PortalTypist() {
  if (bus_ == nullptr) return;
  // The portal has the session's end before the program's.
  if (!lost_) closeSession(true);
  sd_bus_slot_unref(closedSlot_);
  sd_bus_slot_unref(key_.slot);
  dropBarriers();
  for (sd_bus_slot* slot : serviceSlots_) sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus_);
}

bool PortalTypist::refusedConsent(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    const std::string_view message = e->message();
    if (message == kNotAllowed || message.substr(0, std::strlen(kUnanswered)) == kUnanswered) {
      return true;
    }
  }
  return false;
}

Error PortalTypist::sessionClosedError() {
  return Error("the desktop closed the remote desktop session; the next event asks again");
}

Error PortalTypist::lostBus(int code) {
  lost_ = true;
  return Error(format("the connection to the session bus broke: %s", errnoText(code)));
}

template <class Done>
Result<bool> PortalTypist::waitUntil(Done done, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int processed = sd_bus_process(bus_, nullptr);
    if (processed < 0) return lostBus(processed);
    if (done()) return true;
    if (processed > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int waited = sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
    if (waited < 0 && waited != -EINTR) return lostBus(waited);
  }
}

Result<void> PortalTypist::handlePending() {
  auto handled = waitUntil([] { return false; }, std::chrono::steady_clock::now());
  if (!handled) return handled.error();
  return {};
}

// What the bus hands back: the answer to a request, the end of the session, a service leaving
// the bus, the reply to a key.
struct PortalSignals {
  static int onResponse(sd_bus_message* message, void* data, sd_bus_error* error);
  static int onClosed(sd_bus_message* message, void* data, sd_bus_error* error);
  static int onOwnerChanged(sd_bus_message* message, void* data, sd_bus_error* error);
  static int onReply(sd_bus_message* message, void* data, sd_bus_error* error);
  static int onBarrier(sd_bus_message* message, void* data, sd_bus_error* error);
};

int PortalSignals::onResponse(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalTypist*>(data);
  std::uint32_t response = 2;
  PortalTypist::Answer answer;
  if (sd_bus_message_read(message, "u", &response) >= 0 &&
      sd_bus_message_enter_container(message, 'a', "{sv}") >= 0) {
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* key = nullptr;
      const char* contents = nullptr;
      if (sd_bus_message_read(message, "s", &key) < 0 ||
          sd_bus_message_peek_type(message, nullptr, &contents) < 0) {
        break;
      }
      const char* text = nullptr;
      std::uint32_t number = 0;
      if (std::strcmp(contents, "s") == 0 && sd_bus_message_read(message, "v", "s", &text) >= 0) {
        answer.strings[key] = text;
      } else if (std::strcmp(contents, "u") == 0 &&
                 sd_bus_message_read(message, "v", "u", &number) >= 0) {
        answer.numbers[key] = number;
      } else {
        sd_bus_message_skip(message, "v");
      }
      sd_bus_message_exit_container(message);
    }
  }
  self->response_ = response;
  self->answer_ = std::move(answer);
  return 0;
}

int PortalSignals::onClosed(sd_bus_message*, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalTypist*>(data);
  self->sessionClosed_ = true;
  self->sessionLost_ = PortalTypist::sessionClosedError();
  return 0;
}

int PortalSignals::onOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalTypist*>(data);
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
  // A service taking a name it did not have (started on demand) ends nothing.
  if (*before == '\0' || self->session_.empty() || self->sessionLost_) return 0;
  // Another backend (the GTK one beside GNOME's, say) serves no remote desktop: its leaving
  // ends nothing, and taken for a loss it would have the user asked again for nothing.
  if (std::string_view(name).starts_with(kBackends) && !self->backend_.empty() &&
      self->backend_ != before) {
    return 0;
  }
  self->sessionLost_ = Error(format("%s left the session bus", name));
  return 0;
}

int PortalSignals::onReply(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalTypist*>(data);
  std::uint64_t cookie = 0;
  if (sd_bus_message_get_reply_cookie(message, &cookie) < 0 || cookie != self->key_.cookie ||
      self->key_.fate) {
    return 0;
  }
  using Fate = PortalTypist::KeyFate;
  if (!sd_bus_message_is_method_error(message, nullptr)) {
    self->key_.fate = self->sessionLost_ ? Fate::TakenAfterLoss : Fate::Taken;
    return 0;
  }
  const sd_bus_error* error = sd_bus_message_get_error(message);
  self->key_.error = error != nullptr && error->message != nullptr ? error->message : "error";
  // No reply: the portal left the bus, or the call's own timeout passed, without answering;
  // it may have passed the key on before.
  self->key_.fate = sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY) ||
                            sd_bus_error_has_name(error, SD_BUS_ERROR_TIMEOUT)
                        ? Fate::Unanswered
                        : Fate::Refused;
  return 0;
}

int PortalSignals::onBarrier(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalTypist*>(data);
  std::uint64_t cookie = 0;
  if (sd_bus_message_get_reply_cookie(message, &cookie) < 0) return 0;
  auto& barriers = self->barriers_;
  const auto answered = std::find_if(barriers.begin(), barriers.end(),
                                     [&](const auto& barrier) { return barrier.cookie == cookie; });
  if (answered == barriers.end()) return 0;
  // The backend handles calls in order: it has handled every key before this question.
  if (!sd_bus_message_is_method_error(message, nullptr)) {
    self->handedOn_ = std::max(self->handedOn_, answered->presses);
  }
  sd_bus_slot_unref(answered->slot);
  barriers.erase(answered);
  return 0;
}

Result<void> PortalTypist::watchServices() {
  for (const char* match : kServiceMatches) {
    sd_bus_slot* slot = nullptr;
    if (const int r = sd_bus_add_match_async(bus_, &slot, match, &PortalSignals::onOwnerChanged,
                                             nullptr, this);
        r < 0) {
      return Error(format("cannot watch the desktop portal on the session bus: %s", errnoText(r)));
    }
    serviceSlots_.push_back(slot);
  }
  return {};
}

void PortalTypist::callWithoutAnswer(const char* path, const char* interface, const char* method) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw, kPortal, path, interface, method) < 0) return;
  Message call(raw);
  sd_bus_message_set_expect_reply(raw, 0);
  sd_bus_send(bus_, raw, nullptr);
}

Result<PortalTypist::Answer> PortalTypist::request(
    const char* method, bool forSession, std::map<std::string, std::string> strings,
    const std::map<std::string, std::uint32_t>& numbers) {
  // The portal answers on a request object whose path we can tell in advance; listening there
  // before calling catches an answer that comes at once.
  const std::string token = format("skribel%d", ++tokens_);
  const std::string path = format("%s/request/%s/%s", kPortalPath, sender_, token);
  strings["handle_token"] = token;
  sd_bus_slot* slot = nullptr;
  if (const int r = sd_bus_match_signal(bus_, &slot, nullptr, path.c_str(), kRequest, "Response",
                                        &PortalSignals::onResponse, this);
      r < 0) {
    return lostBus(r);
  }
  const std::unique_ptr<sd_bus_slot, sd_bus_slot* (*)(sd_bus_slot*)> listening(slot,
                                                                               sd_bus_slot_unref);
  response_.reset();

  sd_bus_message* raw = nullptr;
  sd_bus_message_new_method_call(bus_, &raw, kPortal, kPortalPath, kRemoteDesktop, method);
  Message call(raw);
  if (forSession) sd_bus_message_append(raw, "o", session_.c_str());
  if (std::strcmp(method, "Start") == 0) sd_bus_message_append(raw, "s", "");  // no parent window
  sd_bus_message_open_container(raw, 'a', "{sv}");
  for (const auto& [key, value] : strings) {
    sd_bus_message_append(raw, "{sv}", key.c_str(), "s", value.c_str());
  }
  for (const auto& [key, value] : numbers) {
    sd_bus_message_append(raw, "{sv}", key.c_str(), "u", value);
  }
  sd_bus_message_close_container(raw);

  sd_bus_error error{};
  std::unique_ptr<sd_bus_error, ErrorFree> freeError(&error);
  sd_bus_message* reply = nullptr;
  if (const int r = sd_bus_call(bus_, raw, 0, &error, &reply); r < 0) {
    if (!sd_bus_error_is_set(&error)) return lostBus(r);
    return Error(format("the remote desktop portal refused %s: %s", method,
                        error.message != nullptr ? error.message : errnoText(r)));
  }
  sd_bus_message_unref(reply);

  auto answered = waitUntil([this] { return response_.has_value() || sessionLost_.has_value(); },
                            std::chrono::steady_clock::now() + options_.answerTimeout);
  if (!answered) return answered.error();
  if (!response_ && sessionLost_) return *sessionLost_;
  if (!*answered) {
    callWithoutAnswer(path.c_str(), kRequest, "Close");
    return Error(
        format("%s%d seconds", kUnanswered,
               std::chrono::duration_cast<std::chrono::seconds>(options_.answerTimeout).count()));
  }
  switch (*response_) {
    case 0:
      return std::move(answer_);
    case 1:
      return Error(kNotAllowed);
    default:
      return Error("the remote desktop portal ended the request to type");
  }
}

Result<void> PortalTypist::startSession() {
  auto created = request("CreateSession", false,
                         {{"session_handle_token", format("skribel%d", ++tokens_)}}, {});
  if (!created) return created.error();
  session_ = created->strings["session_handle"];
  if (session_.empty()) return Error("the remote desktop portal opened no session");
  sessionClosed_ = false;
  sessionLost_.reset();
  sessionKeymap_.clear();
  if (const int r = sd_bus_match_signal(bus_, &closedSlot_, nullptr, session_.c_str(), kSession,
                                        "Closed", &PortalSignals::onClosed, this);
      r < 0) {
    return lostBus(r);
  }

  std::map<std::string, std::string> strings;
  std::map<std::string, std::uint32_t> numbers{{"types", kKeyboard}};
  // Restore tokens came with version 2; an older portal rejects the options.
  const bool persistent = version_ >= 2 && !options_.restoreTokenPath.empty();
  if (persistent) {
    numbers["persist_mode"] = kPersistUntilRevoked;
    if (auto token = readRestoreToken(options_.restoreTokenPath)) strings["restore_token"] = *token;
  }
  auto selected = request("SelectDevices", true, std::move(strings), numbers);
  if (!selected) {
    closeSession(false);
    return selected.error();
  }
  auto started = request("Start", true, {}, {});
  if (!started) {
    closeSession(false);
    return started.error();
  }
  if ((started->numbers["devices"] & kKeyboard) == 0) {
    closeSession(false);
    return Error("the keyboard was not allowed in the remote desktop session");
  }
  findBackend();
  if (persistent) {
    // A restore token serves once: the one just used is spent, whether or not a new one came.
    if (auto kept = writeRestoreToken(options_.restoreTokenPath, started->strings["restore_token"]);
        !kept) {
      logf("Cannot keep the permission to type for the next run: %v", kept.error());
    }
  }
  return {};
}

void PortalTypist::findBackend() {
  backend_.clear();
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", nullptr, &reply, "") < 0) {
    return;
  }
  Message names(reply);
  std::vector<std::string> serving;  // the backends that offer a remote desktop
  const char* name = nullptr;
  if (sd_bus_message_enter_container(reply, 'a', "s") < 0) return;
  while (sd_bus_message_read(reply, "s", &name) > 0) {
    std::uint32_t devices = 0;
    if (std::string_view(name).starts_with(kBackends) &&
        sd_bus_get_property_trivial(bus_, name, kPortalPath, kBackendRemoteDesktop,
                                    "AvailableDeviceTypes", nullptr, 'u', &devices) >= 0) {
      serving.emplace_back(name);
    }
  }
  // Of several, the desktop's own, as the portal chooses it.
  std::string chosen = serving.size() == 1 ? serving.front() : "";
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  for (const auto& backend : serving) {
    std::string desktop = backend.substr(std::strlen(kBackends));
    std::string current = desktops != nullptr ? desktops : "";
    std::transform(current.begin(), current.end(), current.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!desktop.empty() && (":" + current + ":").find(":" + desktop + ":") != std::string::npos) {
      chosen = backend;
    }
  }
  if (chosen.empty()) return;
  // Asked by its unique name: one started anew under the same name has handled nothing.
  sd_bus_message* owner = nullptr;
  const char* unique = nullptr;
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetNameOwner", nullptr, &owner, "s",
                         chosen.c_str()) >= 0 &&
      sd_bus_message_read(owner, "s", &unique) >= 0) {
    backend_ = unique;
  }
  sd_bus_message_unref(owner);
}

void PortalTypist::closeSession(bool wait) {
  if (!session_.empty() && !sessionClosed_) {
    if (wait) {
      sd_bus_call_method(bus_, kPortal, session_.c_str(), kSession, "Close", nullptr, nullptr, "");
    } else {
      callWithoutAnswer(session_.c_str(), kSession, "Close");
    }
  }
  closedSlot_ = sd_bus_slot_unref(closedSlot_);
  session_.clear();
  sessionClosed_ = false;
  sessionLost_.reset();
  sessionKeymap_.clear();
}

Result<PortalTypist::KeyFate> PortalTypist::sendKey(std::uint32_t keysym, std::uint32_t state,
                                                    std::optional<Error>* stop) {
  sd_bus_message* raw = nullptr;
  sd_bus_message_new_method_call(bus_, &raw, kPortal, kPortalPath, kRemoteDesktop,
                                 "NotifyKeyboardKeysym");
  Message call(raw);
  sd_bus_message_append(raw, "oa{sv}iu", session_.c_str(), 0, static_cast<int>(keysym), state);
  key_.slot = sd_bus_slot_unref(key_.slot);
  key_ = {};
  // The call has no timeout of the bus's: ours ends the wait, and its answer may still come.
  if (const int r = sd_bus_call_async(bus_, &key_.slot, raw, &PortalSignals::onReply, this,
                                      std::numeric_limits<std::uint64_t>::max());
      r < 0) {
    return lostBus(r);
  }
  sd_bus_message_get_cookie(raw, &key_.cookie);
  auto answered = waitUntil([this] { return key_.fate.has_value(); },
                            std::chrono::steady_clock::now() + options_.keyTimeout);
  if (!answered) return answered.error();
  if (!*answered) {
    // Its answer is awaited once more before the next event (settleLateKey); the call keeps its
    // slot till then.
    *stop = Error(format("the remote desktop portal did not answer a key within %s",
                         durationText(options_.keyTimeout)));
    return KeyFate::Unanswered;
  }
  // Whatever else comes for this call reaches nothing.
  key_.slot = sd_bus_slot_unref(key_.slot);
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

void PortalTypist::releaseWithoutAnswer(std::uint32_t keysym) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw, kPortal, kPortalPath, kRemoteDesktop,
                                     "NotifyKeyboardKeysym") < 0) {
    return;
  }
  Message call(raw);
  sd_bus_message_append(raw, "oa{sv}iu", session_.c_str(), 0, static_cast<int>(keysym), 0u);
  sd_bus_message_set_expect_reply(raw, 0);
  sd_bus_send(bus_, raw, nullptr);
}

void PortalTypist::settleLateKey() {
  if (!lateRelease_) return;
  // The portal that did not answer a press in time may have passed it on since, and the
  // release sent after it may have overtaken it there: released once more, the desktop holds
  // no key down (KDE's keeps it held, with Shift, past the session's end).
  auto answered = waitUntil([this] { return key_.fate.has_value(); },
                            std::chrono::steady_clock::now() + options_.keyTimeout);
  key_.slot = sd_bus_slot_unref(key_.slot);
  if (answered && *answered &&
      (*key_.fate == KeyFate::Taken || *key_.fate == KeyFate::TakenAfterLoss)) {
    std::optional<Error> ignored;
    (void)sendKey(*lateRelease_, 0, &ignored);
    key_.slot = sd_bus_slot_unref(key_.slot);
  }
  lateRelease_.reset();
}

void PortalTypist::releaseHeldKeys() {
  std::optional<Error> ignored;
  std::set<std::uint32_t> released;
  for (const std::uint32_t keysym : toRelease_) {
    if (released.insert(keysym).second) (void)sendKey(keysym, 0, &ignored);
  }
  for (const std::uint32_t keysym : kLevelKeysyms) {
    if (released.insert(keysym).second) (void)sendKey(keysym, 0, &ignored);
  }
  key_.slot = sd_bus_slot_unref(key_.slot);
  toRelease_.clear();
  stoppedMidText_ = false;
}

void PortalTypist::sendBarrier(std::size_t presses) {
  if (backend_.empty()) return;
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw, backend_.c_str(), kPortalPath,
                                     "org.freedesktop.DBus.Properties", "Get") < 0) {
    return;
  }
  Message call(raw);
  sd_bus_message_append(raw, "ss", kBackendRemoteDesktop, "AvailableDeviceTypes");
  Barrier barrier{0, nullptr, presses};
  if (sd_bus_call_async(bus_, &barrier.slot, raw, &PortalSignals::onBarrier, this, 0) < 0) return;
  sd_bus_message_get_cookie(raw, &barrier.cookie);
  barriers_.push_back(barrier);
}

void PortalTypist::dropBarriers() {
  for (Barrier& barrier : barriers_) sd_bus_slot_unref(barrier.slot);
  barriers_.clear();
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
    if (auto handled = handlePending(); !handled) {
      return Error(handled.error()).setProgress({handedOn_, taken - handedOn_});
    }
    if (sessionLost_) {
      stop = *sessionLost_;
      break;
    }
    auto pressed = sendKey(keysym, 1, &stop);
    if (!pressed) return Error(pressed.error()).setProgress({handedOn_, taken - handedOn_ + 1});
    if (*pressed == KeyFate::Refused) break;
    if (*pressed == KeyFate::Unanswered) {
      inDoubt = true;
      if (!key_.fate) {
        // Still awaited: released behind it now, and once more when it comes.
        releaseWithoutAnswer(keysym);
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
    auto release = sendKey(keysym, 0, &released);
    if (!release) return Error(release.error()).setProgress({handedOn_, taken - handedOn_});
    if (*release == KeyFate::Unanswered && !key_.fate) key_.slot = sd_bus_slot_unref(key_.slot);
    if (!stop) stop = std::move(released);
    if (stop) break;
  }
  if (!stop) return {};
  // How much the backend has handed on, once it has handled every key before this question.
  sendBarrier(taken);
  if (!barriers_.empty()) {
    (void)waitUntil([this] { return barriers_.empty(); },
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

std::optional<Error> PortalTypist::untypable(const std::vector<Stroke>& strokes,
                                             const std::vector<std::uint32_t>& keysyms,
                                             std::chrono::milliseconds wait, bool* unknown) {
  *unknown = true;
  const auto cannotTell = [](const Error& why) {
    return Error::wrap("cannot tell which characters the desktop can type", why);
  };
  if (!options_.keymap && !seatKeymap_) {
    auto connected = WaylandSeatKeymap::connect();
    if (!connected) return cannotTell(connected.error());
    seatKeymap_ = std::move(*connected);
  }
  auto text = options_.keymap ? options_.keymap(wait) : seatKeymap_->current(wait);
  if (!text) {
    seatKeymap_.reset();  // a broken connection is made anew for the next event
    return cannotTell(text.error());
  }
  if (!keymap_ || *text != keymapText_) {
    // With XWayland about, the focus may be on an X client.
    const char* x = std::getenv("DISPLAY");
    auto read = PortalKeymap::fromText(*text, x != nullptr && *x != '\0'
                                                  ? PortalKeymap::Clients::WithX
                                                  : PortalKeymap::Clients::WaylandOnly);
    if (!read) return cannotTell(read.error());
    keymap_ = std::move(*read);
    keymapText_ = std::move(*text);
  }
  *unknown = false;

  std::set<std::uint32_t> seen;
  std::string names, newNames;
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (keymap_->types(keysyms[i]) || !seen.insert(keysyms[i]).second) continue;
    std::string name;
    if (strokes[i].kind == Stroke::Kind::Character) {
      utf8::append(name, strokes[i].codePoint);
      name += " (" + codePointName(strokes[i].codePoint) + ")";
      if (logged_.insert(strokes[i].codePoint).second) {
        newNames += (newNames.empty() ? "" : ", ") + name;
      }
    } else {
      name = format("the key with symbol %d", keysyms[i]);
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  if (names.empty()) return std::nullopt;
  if (!newNames.empty()) {
    logf(
        "The desktop's keyboard layout has no usable key for characters that its remote desktop "
        "portal would drop; texts with them are refused: %s",
        newNames);
  }
  return Error(
      format("cannot type on this desktop, its keyboard layout has no usable key for: "
             "%s; nothing of the text was typed",
             names));
}

Result<void> PortalTypist::openSession(const std::vector<Stroke>& strokes,
                                       const std::vector<std::uint32_t>& keysyms) {
  bool unknown = false;
  // A text the desktop cannot type is refused before the user is asked, where the seat has a
  // keyboard already; a bare compositor gets one with the session.
  if (auto refused = untypable(strokes, keysyms, std::chrono::milliseconds(0), &unknown);
      refused && !unknown) {
    return *refused;
  }
  if (auto started = startSession(); !started) return started;
  if (stoppedMidText_) releaseHeldKeys();
  auto refused = untypable(strokes, keysyms, kKeymapWait, &unknown);
  if (!unknown) sessionKeymap_ = keymapText_;
  if (refused) return *refused;
  return {};
}

Result<void> PortalTypist::type(const std::vector<Stroke>& strokes) {
  if (lost_) return Error("the connection to the session bus is gone");
  if (auto handled = handlePending(); !handled) return handled;
  settleLateKey();
  const auto keysyms = keysymsOf(strokes);
  if (!keysyms) return keysyms.error();
  if (!session_.empty() && !sessionLost_) {
    bool unknown = false;
    auto refused = untypable(strokes, *keysyms, kKeymapWait, &unknown);
    // A seat whose keyboard went or changed may have lost the session's keyboard with it.
    if (!sessionKeymap_.empty() && (unknown || keymapText_ != sessionKeymap_)) {
      sessionLost_ = Error("the seat's keyboard changed");
    } else if (refused) {
      return *refused;
    } else if (sessionKeymap_.empty()) {
      sessionKeymap_ = keymapText_;  // the first the session sees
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
