#include "input/portal/portal_bus.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "core/system_error.h"
#include "core/text_format.h"

namespace skribel {

namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSession[] = "org.freedesktop.portal.Session";
constexpr char kBackends[] = "org.freedesktop.impl.portal.desktop.";
constexpr char kBackendRemoteDesktop[] = "org.freedesktop.impl.portal.RemoteDesktop";

constexpr std::uint64_t kCallTimeoutMicros = 5'000'000;

constexpr const char* kServiceMatches[] = {
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0namespace='org.freedesktop.impl.portal.desktop'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.gnome.Mutter.RemoteDesktop'",
};

constexpr char kNotAllowed[] = "the user did not allow typing through the remote desktop portal";
constexpr char kUnanswered[] = "the desktop did not answer the request to type within ";

// sd-bus answers failures as negative error numbers.
std::string busErrorText(int code) { return systemErrorText(code < 0 ? -code : code); }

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

int dispatch(sd_bus_message* message, void* data, sd_bus_error*) {
  (*static_cast<std::function<void(sd_bus_message*)>*>(data))(message);
  return 0;
}

// The results of a Response signal: a{sv} of which strings and numbers are kept.
PortalAnswer readResults(sd_bus_message* message) {
  PortalAnswer answer;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return answer;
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
  return answer;
}

CallReply replyOf(sd_bus_message* message) {
  if (!sd_bus_message_is_method_error(message, nullptr)) return {};
  const sd_bus_error* error = sd_bus_message_get_error(message);
  const bool noReply = sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY) ||
                       sd_bus_error_has_name(error, SD_BUS_ERROR_TIMEOUT);
  return {noReply ? CallReply::Kind::NoReply : CallReply::Kind::Refused,
          error != nullptr && error->message != nullptr ? error->message : "error"};
}

}  // namespace

BusSlot::BusSlot(BusSlot&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), handler_(std::move(other.handler_)) {}

BusSlot& BusSlot::operator=(BusSlot&& other) noexcept {
  if (this != &other) {
    sd_bus_slot_unref(slot_);
    slot_ = std::exchange(other.slot_, nullptr);
    handler_ = std::move(other.handler_);
  }
  return *this;
}

BusSlot::~BusSlot() { sd_bus_slot_unref(slot_); }

Result<std::unique_ptr<PortalBus>> PortalBus::connect() {
  std::unique_ptr<PortalBus> bus(new PortalBus());
  if (const int r = sd_bus_open_user(&bus->bus_); r < 0) {
    bus->bus_ = nullptr;
    return Error(format("cannot reach the session bus: %s", busErrorText(r)));
  }
  sd_bus_set_method_call_timeout(bus->bus_, kCallTimeoutMicros);
  const char* unique = nullptr;
  if (const int r = sd_bus_get_unique_name(bus->bus_, &unique); r < 0) {
    return Error(format("cannot reach the session bus: %s", busErrorText(r)));
  }
  bus->sender_ = pathPart(unique);
  return bus;
}

PortalBus::~PortalBus() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

Result<PortalBus::RemoteDesktop> PortalBus::remoteDesktop() {
  sd_bus_error error{};
  std::unique_ptr<sd_bus_error, ErrorFree> freeError(&error);
  RemoteDesktop offered;
  if (sd_bus_get_property_trivial(bus_, kPortal, kPortalPath, kRemoteDesktop, "version", &error,
                                  'u', &offered.version) < 0 ||
      sd_bus_get_property_trivial(bus_, kPortal, kPortalPath, kRemoteDesktop,
                                  "AvailableDeviceTypes", &error, 'u', &offered.devices) < 0) {
    return Error(format("the desktop portal offers no remote desktop (%s): %s", kRemoteDesktop,
                        error.message != nullptr ? error.message : "no answer"));
  }
  return offered;
}

Error PortalBus::lostBus(int code) {
  lost_ = true;
  return Error(format("the connection to the session bus broke: %s", busErrorText(code)));
}

Result<bool> PortalBus::waitUntil(const std::function<bool()>& done,
                                  std::chrono::steady_clock::time_point deadline) {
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

Result<void> PortalBus::handlePending() {
  auto handled = waitUntil([] { return false; }, std::chrono::steady_clock::now());
  if (!handled) return handled.error();
  return {};
}

std::string PortalBus::handleToken() { return format("skribel%d", ++tokens_); }

Result<PortalAnswer> PortalBus::request(const char* method, const std::string& session,
                                        std::map<std::string, std::string> strings,
                                        const std::map<std::string, std::uint32_t>& numbers,
                                        std::chrono::milliseconds timeout,
                                        const std::optional<Error>& givenUp) {
  // The portal answers on a request object whose path we can tell in advance; listening there
  // before calling catches an answer that comes at once.
  const std::string token = handleToken();
  const std::string path = format("%s/request/%s/%s", kPortalPath, sender_, token);
  strings["handle_token"] = token;
  std::optional<std::uint32_t> response;
  PortalAnswer answer;
  BusSlot listening;
  listening.handler_ = std::make_unique<BusSlot::Handler>([&](sd_bus_message* message) {
    std::uint32_t code = 2;
    if (sd_bus_message_read(message, "u", &code) >= 0) answer = readResults(message);
    response = code;
  });
  if (const int r = sd_bus_match_signal(bus_, &listening.slot_, nullptr, path.c_str(), kRequest,
                                        "Response", dispatch, listening.handler_.get());
      r < 0) {
    return lostBus(r);
  }

  sd_bus_message* raw = nullptr;
  sd_bus_message_new_method_call(bus_, &raw, kPortal, kPortalPath, kRemoteDesktop, method);
  Message call(raw);
  if (!session.empty()) sd_bus_message_append(raw, "o", session.c_str());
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
                        error.message != nullptr ? error.message : busErrorText(r)));
  }
  sd_bus_message_unref(reply);

  auto answered = waitUntil([&] { return response.has_value() || givenUp.has_value(); },
                            std::chrono::steady_clock::now() + timeout);
  if (!answered) return answered.error();
  if (!response && givenUp) return *givenUp;
  if (!*answered) {
    callWithoutAnswer(path.c_str(), kRequest, "Close");
    return Error(format("%s%d seconds", kUnanswered,
                        std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
  }
  switch (*response) {
    case 0:
      return answer;
    case 1:
      return Error(kNotAllowed);
    default:
      return Error("the remote desktop portal ended the request to type");
  }
}

bool PortalBus::refusedByUser(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    const std::string_view message = e->message();
    if (message == kNotAllowed || message.starts_with(kUnanswered)) return true;
  }
  return false;
}

Result<BusSlot> PortalBus::watchClosed(const std::string& session, std::function<void()> handler) {
  BusSlot closed;
  closed.handler_ = std::make_unique<BusSlot::Handler>(
      [handler = std::move(handler)](sd_bus_message*) { handler(); });
  if (const int r = sd_bus_match_signal(bus_, &closed.slot_, nullptr, session.c_str(), kSession,
                                        "Closed", dispatch, closed.handler_.get());
      r < 0) {
    return lostBus(r);
  }
  return closed;
}

Result<std::vector<BusSlot>> PortalBus::watchServices(
    std::function<void(std::string_view name, std::string_view before)> handler) {
  // One handler for every match, shared by their slots.
  auto shared = std::make_shared<decltype(handler)>(std::move(handler));
  std::vector<BusSlot> slots;
  for (const char* match : kServiceMatches) {
    BusSlot slot;
    slot.handler_ = std::make_unique<BusSlot::Handler>([shared](sd_bus_message* message) {
      const char* name = nullptr;
      const char* before = nullptr;
      const char* after = nullptr;
      if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0) (*shared)(name, before);
    });
    if (const int r = sd_bus_add_match_async(bus_, &slot.slot_, match, dispatch, nullptr,
                                             slot.handler_.get());
        r < 0) {
      return Error(
          format("cannot watch the desktop portal on the session bus: %s", busErrorText(r)));
    }
    slots.push_back(std::move(slot));
  }
  return slots;
}

int PortalBus::callWithHandler(sd_bus_message* call, std::uint64_t timeoutMicros,
                               BusSlot::Handler handler, BusSlot* awaited) {
  awaited->handler_ = std::make_unique<BusSlot::Handler>(std::move(handler));
  return sd_bus_call_async(bus_, &awaited->slot_, call, dispatch, awaited->handler_.get(),
                           timeoutMicros);
}

Result<BusSlot> PortalBus::notifyKey(const std::string& session, std::uint32_t keysym, bool pressed,
                                     std::function<void(const CallReply&)> handler) {
  sd_bus_message* raw = nullptr;
  if (const int r = sd_bus_message_new_method_call(bus_, &raw, kPortal, kPortalPath, kRemoteDesktop,
                                                   "NotifyKeyboardKeysym");
      r < 0) {
    return lostBus(r);
  }
  Message call(raw);
  sd_bus_message_append(raw, "oa{sv}iu", session.c_str(), 0, static_cast<int>(keysym),
                        pressed ? 1u : 0u);
  // No timeout of the bus's: the caller's ends the wait, and the answer may still come.
  BusSlot awaited;
  if (const int r = callWithHandler(
          raw, std::numeric_limits<std::uint64_t>::max(),
          [handler = std::move(handler)](sd_bus_message* message) { handler(replyOf(message)); },
          &awaited);
      r < 0) {
    return lostBus(r);
  }
  return awaited;
}

void PortalBus::releaseWithoutAnswer(const std::string& session, std::uint32_t keysym) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw, kPortal, kPortalPath, kRemoteDesktop,
                                     "NotifyKeyboardKeysym") < 0) {
    return;
  }
  Message call(raw);
  sd_bus_message_append(raw, "oa{sv}iu", session.c_str(), 0, static_cast<int>(keysym), 0u);
  sd_bus_message_set_expect_reply(raw, 0);
  sd_bus_send(bus_, raw, nullptr);
}

void PortalBus::closeSession(const std::string& session, bool wait) {
  if (wait) {
    sd_bus_call_method(bus_, kPortal, session.c_str(), kSession, "Close", nullptr, nullptr, "");
  } else {
    callWithoutAnswer(session.c_str(), kSession, "Close");
  }
}

void PortalBus::callWithoutAnswer(const char* path, const char* interface, const char* method) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw, kPortal, path, interface, method) < 0) return;
  Message call(raw);
  sd_bus_message_set_expect_reply(raw, 0);
  sd_bus_send(bus_, raw, nullptr);
}

bool PortalBus::isBackend(std::string_view name) { return name.starts_with(kBackends); }

std::string PortalBus::remoteDesktopBackend() {
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", nullptr, &reply, "") < 0) {
    return "";
  }
  Message names(reply);
  std::vector<std::string> serving;  // the backends that offer a remote desktop
  const char* name = nullptr;
  if (sd_bus_message_enter_container(reply, 'a', "s") < 0) return "";
  while (sd_bus_message_read(reply, "s", &name) > 0) {
    std::uint32_t devices = 0;
    if (isBackend(name) &&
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
  if (chosen.empty()) return "";
  sd_bus_message* raw = nullptr;
  const char* unique = nullptr;
  std::string owner;
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetNameOwner", nullptr, &raw, "s",
                         chosen.c_str()) >= 0 &&
      sd_bus_message_read(raw, "s", &unique) >= 0) {
    owner = unique;
  }
  sd_bus_message_unref(raw);
  return owner;
}

BusSlot PortalBus::askInOrder(const std::string& backend,
                              std::function<void(bool answered)> handler) {
  // A property of its remote desktop, which it answers in order with the keys.
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus_, &raw, backend.c_str(), kPortalPath,
                                     "org.freedesktop.DBus.Properties", "Get") < 0) {
    return {};
  }
  Message call(raw);
  sd_bus_message_append(raw, "ss", kBackendRemoteDesktop, "AvailableDeviceTypes");
  BusSlot asked;
  if (callWithHandler(
          raw, 0,
          [handler = std::move(handler)](sd_bus_message* message) {
            handler(!sd_bus_message_is_method_error(message, nullptr));
          },
          &asked) < 0) {
    return {};
  }
  return asked;
}

}  // namespace skribel
