#include "input/portal/portal_typist.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

constexpr std::uint32_t kKeyboard = 1;             // device type bit
constexpr std::uint32_t kPersistUntilRevoked = 2;  // persist_mode
constexpr std::uint64_t kCallTimeoutMicros = 5'000'000;
// Key calls sent before their answers are awaited: one. The portal (xdg-desktop-portal 1.16)
// handles each call on a thread of a pool and passes it on to the desktop as that thread gets
// to it, so calls in flight together reach the desktop in any order: a Shift released after
// the next key, letters swapped. Its answer comes once the call has been passed on, so waiting
// for it keeps the order.
constexpr std::size_t kKeysInFlight = 1;
// For the seat's keyboard to come once the session started: a compositor without a keyboard of
// its own may count the session's virtual one.
constexpr std::chrono::milliseconds kKeymapWait{2000};

constexpr char kNotAllowed[] = "the user did not allow typing through the remote desktop portal";
constexpr char kUnanswered[] = "the desktop did not answer the request to type within ";

std::string errnoText(int code) { return std::strerror(code < 0 ? -code : code); }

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
  return typist;
}

PortalTypist::~PortalTypist() {
  if (bus_ == nullptr) return;
  if (!lost_) closeSession();
  sd_bus_slot_unref(closedSlot_);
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

// What the bus hands back: the answer to a request, the end of the session, the reply to a key.
struct PortalSignals {
  static int onResponse(sd_bus_message* message, void* data, sd_bus_error* error);
  static int onClosed(sd_bus_message* message, void* data, sd_bus_error* error);
  static int onReply(sd_bus_message* message, void* data, sd_bus_error* error);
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
  static_cast<PortalTypist*>(data)->sessionClosed_ = true;
  return 0;
}

int PortalSignals::onReply(sd_bus_message* message, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalTypist*>(data);
  --self->unanswered_;
  if (sd_bus_message_is_method_error(message, nullptr) && !self->keyError_) {
    const sd_bus_error* error = sd_bus_message_get_error(message);
    self->keyError_ = error != nullptr && error->message != nullptr ? error->message : "error";
  }
  return 0;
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

  auto answered = waitUntil([this] { return response_.has_value(); },
                            std::chrono::steady_clock::now() + options_.answerTimeout);
  if (!answered) return answered.error();
  if (!*answered) {
    sd_bus_call_method(bus_, kPortal, path.c_str(), kRequest, "Close", nullptr, nullptr, "");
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
    closeSession();
    return selected.error();
  }
  auto started = request("Start", true, {}, {});
  if (!started) {
    closeSession();
    return started.error();
  }
  if ((started->numbers["devices"] & kKeyboard) == 0) {
    closeSession();
    return Error("the keyboard was not allowed in the remote desktop session");
  }
  if (persistent) {
    // A restore token serves once: the one just used is spent, whether or not a new one came.
    if (auto kept = writeRestoreToken(options_.restoreTokenPath, started->strings["restore_token"]);
        !kept) {
      logf("Cannot keep the permission to type for the next run: %v", kept.error());
    }
  }
  return {};
}

void PortalTypist::closeSession() {
  if (!session_.empty() && !sessionClosed_) {
    sd_bus_call_method(bus_, kPortal, session_.c_str(), kSession, "Close", nullptr, nullptr, "");
  }
  closedSlot_ = sd_bus_slot_unref(closedSlot_);
  session_.clear();
  sessionClosed_ = false;
}

Result<void> PortalTypist::sendKeysyms(const std::vector<std::uint32_t>& keysyms) {
  keyError_.reset();
  unanswered_ = 0;
  const auto deadline = [] {
    return std::chrono::steady_clock::now() + std::chrono::microseconds(kCallTimeoutMicros);
  };
  for (const std::uint32_t keysym : keysyms) {
    for (const std::uint32_t state : {1u, 0u}) {
      if (unanswered_ >= kKeysInFlight) {
        auto drained = waitUntil([this] { return unanswered_ < kKeysInFlight; }, deadline());
        if (!drained) return drained.error();
      }
      if (keyError_) break;
      sd_bus_message* raw = nullptr;
      sd_bus_message_new_method_call(bus_, &raw, kPortal, kPortalPath, kRemoteDesktop,
                                     "NotifyKeyboardKeysym");
      Message call(raw);
      sd_bus_message_append(raw, "oa{sv}iu", session_.c_str(), 0, static_cast<int>(keysym), state);
      if (const int r = sd_bus_call_async(bus_, nullptr, raw, &PortalSignals::onReply, this,
                                          kCallTimeoutMicros);
          r < 0) {
        return lostBus(r);
      }
      ++unanswered_;
    }
  }
  auto answered = waitUntil([this] { return unanswered_ == 0; }, deadline());
  if (!answered) return answered.error();
  if (!*answered) return Error("the remote desktop portal did not take the keys in time");
  if (keyError_) {
    // The portal says Closed before it refuses keys for that reason.
    const bool closed = sessionClosed_;
    closeSession();
    if (closed) return sessionClosedError();
    return Error(format("the remote desktop portal refused the keys: %s", *keyError_));
  }
  return {};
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

Result<void> PortalTypist::type(const std::vector<Stroke>& strokes) {
  if (lost_) return Error("the connection to the session bus is gone");
  if (auto handled = handlePending(); !handled) return handled;
  if (sessionClosed_) {
    closeSession();
    return sessionClosedError();
  }
  const auto keysyms = keysymsOf(strokes);
  if (!keysyms) return keysyms.error();
  bool unknown = false;
  if (session_.empty()) {
    // A text the desktop cannot type is refused before the user is asked, where the seat has a
    // keyboard already; a bare compositor gets one with the session.
    if (auto refused = untypable(strokes, *keysyms, std::chrono::milliseconds(0), &unknown);
        refused && !unknown) {
      return *refused;
    }
    if (auto started = startSession(); !started) return started;
  }
  if (auto refused = untypable(strokes, *keysyms, kKeymapWait, &unknown)) return *refused;
  return sendKeysyms(*keysyms);
}

}  // namespace skribel
