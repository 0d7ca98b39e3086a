// A stand-in for the desktop portal's remote desktop, on whatever bus DBUS_SESSION_BUS_ADDRESS
// names: the real one needs a person to click "Allow". It owns org.freedesktop.portal.Desktop,
// answers like the portal, and prints every call it gets.
//
//   skribel_stand_in_portal [--version N] [--devices N]
//
// Lines on standard output:
//   ready                                    on the bus under the portal's name
//   CreateSession KEY=VALUE...               a call, with its options (strings and numbers)
//   SelectDevices KEY=VALUE...
//   Start PARENT_WINDOW KEY=VALUE...
//   key KEYSYM STATE                         NotifyKeyboardKeysym, 1 for a press
//   Close                                    the client closed the session
//   ok                                       a command below was carried out
// Commands on standard input, one a line:
//   refuse                                   the user says no at the next Start
//   hold                                     the next Start waits for the user (answer)
//   answer                                   the user answers the Start that waits
//   close                                    the desktop closes the session (signal Closed)
//   sync                                     print ok: every earlier call is printed
// Every session gets restore token token-N from Start when the client asked for persistence
// and the version is 2 or later. It ends when its standard input closes.

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "harness/recorder_output.h"

namespace {

constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kSession[] = "org.freedesktop.portal.Session";

struct Options {
  std::map<std::string, std::string> values;  // numbers in decimal
  std::string line() const {
    std::string text;
    for (const auto& [key, value] : values) {
      if (key != "handle_token") text += " " + key + "=" + value;
    }
    return text;
  }
};

// A Start whose answer waits for the user.
struct Held {
  sd_bus_message* call = nullptr;
  std::string request;
  std::string session;
};

struct Portal {
  sd_bus* bus = nullptr;
  unsigned version = 1;
  unsigned devices = 7;
  bool refuseNext = false;
  bool holdNext = false;
  Held held;
  bool persist = false;
  std::string session;
  bool started = false;
  int restoreTokens = 0;
};

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Options readOptions(sd_bus_message* m) {
  Options options;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* contents = nullptr;
    sd_bus_message_read(m, "s", &key);
    sd_bus_message_peek_type(m, nullptr, &contents);
    const char* text = nullptr;
    unsigned number = 0;
    if (std::strcmp(contents, "s") == 0 && sd_bus_message_read(m, "v", "s", &text) >= 0) {
      options.values[key] = text;
    } else if (std::strcmp(contents, "u") == 0 && sd_bus_message_read(m, "v", "u", &number) >= 0) {
      options.values[key] = std::to_string(number);
    } else {
      sd_bus_message_skip(m, "v");
      options.values[key] = "?";
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return options;
}

std::string pathPart(const char* sender) {
  std::string part(sender + 1);
  std::replace(part.begin(), part.end(), '.', '_');
  return part;
}

// Returns the request object at once, as the portal does while the user decides.
std::string returnRequest(sd_bus_message* call, const Options& options) {
  const std::string request = std::string(kPath) + "/request/" +
                              pathPart(sd_bus_message_get_sender(call)) + "/" +
                              options.values.at("handle_token");
  sd_bus_reply_method_return(call, "o", request.c_str());
  return request;
}

// Answers on the request object, as the portal does once the user decided.
void respond(sd_bus_message* call, const std::string& request, unsigned response,
             const std::map<std::string, std::string>& strings,
             const std::map<std::string, unsigned>& numbers) {
  sd_bus_message* signal = nullptr;
  sd_bus_message_new_signal(sd_bus_message_get_bus(call), &signal, request.c_str(),
                            "org.freedesktop.portal.Request", "Response");
  sd_bus_message_append(signal, "u", response);
  sd_bus_message_open_container(signal, 'a', "{sv}");
  for (const auto& [key, value] : strings) {
    sd_bus_message_append(signal, "{sv}", key.c_str(), "s", value.c_str());
  }
  for (const auto& [key, value] : numbers) {
    sd_bus_message_append(signal, "{sv}", key.c_str(), "u", value);
  }
  sd_bus_message_close_container(signal);
  sd_bus_message_set_destination(signal, sd_bus_message_get_sender(call));
  sd_bus_send(nullptr, signal, nullptr);
  sd_bus_message_unref(signal);
}

int answer(sd_bus_message* call, const Options& options, unsigned response,
           const std::map<std::string, std::string>& strings,
           const std::map<std::string, unsigned>& numbers) {
  respond(call, returnRequest(call, options), response, strings, numbers);
  return 1;
}

// The user's answer to Start: allowed, with a restore token where one was asked for, unless
// told to refuse; refused for a session that is not the one the portal holds (any more).
void answerStart(Portal& portal, sd_bus_message* call, const std::string& request,
                 const std::string& session) {
  if (portal.refuseNext || session != portal.session) {
    portal.refuseNext = false;
    portal.session.clear();
    return respond(call, request, 1, {}, {});
  }
  portal.started = true;
  std::map<std::string, std::string> results;
  if (portal.version >= 2 && portal.persist) {
    results["restore_token"] = "token-" + std::to_string(++portal.restoreTokens);
  }
  respond(call, request, 0, results, {{"devices", 1}});
}

int onCall(sd_bus_message* m, void* data, sd_bus_error* error) {
  auto* portal = static_cast<Portal*>(data);
  const std::string path = sd_bus_message_get_path(m);
  if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
    const char* interface = nullptr;
    const char* name = nullptr;
    sd_bus_message_read(m, "ss", &interface, &name);
    if (std::strcmp(interface, kRemoteDesktop) == 0 && std::strcmp(name, "version") == 0) {
      return sd_bus_reply_method_return(m, "v", "u", portal->version);
    }
    if (std::strcmp(interface, kRemoteDesktop) == 0 &&
        std::strcmp(name, "AvailableDeviceTypes") == 0) {
      return sd_bus_reply_method_return(m, "v", "u", portal->devices);
    }
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownProperty", "no property");
  }
  if (sd_bus_message_is_method_call(m, kRemoteDesktop, "CreateSession")) {
    const Options options = readOptions(m);
    print("CreateSession" + options.line());
    portal->session = std::string(kPath) + "/session/" + pathPart(sd_bus_message_get_sender(m)) +
                      "/" + options.values.at("session_handle_token");
    portal->started = false;
    return answer(m, options, 0, {{"session_handle", portal->session}}, {});
  }
  const char* session = nullptr;
  if (sd_bus_message_is_method_call(m, kRemoteDesktop, "SelectDevices")) {
    sd_bus_message_read(m, "o", &session);
    const Options options = readOptions(m);
    print("SelectDevices" + options.line());
    portal->persist = options.values.count("persist_mode") != 0;
    return answer(m, options, session == portal->session ? 0 : 2, {}, {});
  }
  if (sd_bus_message_is_method_call(m, kRemoteDesktop, "Start")) {
    const char* parent = nullptr;
    sd_bus_message_read(m, "os", &session, &parent);
    const Options options = readOptions(m);
    print(std::string("Start \"") + parent + "\"" + options.line());
    const std::string request = returnRequest(m, options);
    if (portal->holdNext) {
      portal->holdNext = false;
      portal->held = {sd_bus_message_ref(m), request, session};
      return 1;
    }
    answerStart(*portal, m, request, session);
    return 1;
  }
  if (sd_bus_message_is_method_call(m, kRemoteDesktop, "NotifyKeyboardKeysym")) {
    int keysym = 0;
    unsigned state = 0;
    sd_bus_message_read(m, "o", &session);
    readOptions(m);
    sd_bus_message_read(m, "iu", &keysym, &state);
    if (session != portal->session || !portal->started) {
      return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "Invalid session");
    }
    print("key " + std::to_string(keysym) + " " + std::to_string(state));
    return sd_bus_reply_method_return(m, "");
  }
  if (sd_bus_message_is_method_call(m, kSession, "Close") && path == portal->session) {
    print("Close");
    portal->session.clear();
    return sd_bus_reply_method_return(m, "");
  }
  return 0;
}

void command(Portal& portal, const std::string& line) {
  if (line == "refuse") portal.refuseNext = true;
  if (line == "hold") portal.holdNext = true;
  if (line == "answer" && portal.held.call != nullptr) {
    answerStart(portal, portal.held.call, portal.held.request, portal.held.session);
    portal.held.call = sd_bus_message_unref(portal.held.call);
    sd_bus_flush(portal.bus);
  }
  if (line == "close" && !portal.session.empty()) {
    sd_bus_emit_signal(portal.bus, portal.session.c_str(), kSession, "Closed", "a{sv}", 0);
    sd_bus_flush(portal.bus);
    portal.session.clear();
  }
  print("ok");
}

}  // namespace

int main(int argc, char** argv) {
  Portal portal;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--version") == 0) portal.version = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--devices") == 0) portal.devices = std::atoi(argv[i + 1]);
  }
  if (sd_bus_open_user(&portal.bus) < 0) return 2;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_fallback(portal.bus, &slot, kPath, onCall, &portal) < 0 ||
      sd_bus_request_name(portal.bus, "org.freedesktop.portal.Desktop", 0) < 0) {
    return 2;
  }
  print("ready");

  std::string commands;
  for (;;) {
    while (sd_bus_process(portal.bus, nullptr) > 0) {
    }
    pollfd watched[] = {
        {sd_bus_get_fd(portal.bus), static_cast<short>(sd_bus_get_events(portal.bus)), 0},
        {STDIN_FILENO, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) continue;
    if ((watched[1].revents & (POLLIN | POLLHUP)) == 0) continue;
    if (!skribel::testing::readCommands(commands,
                                        [&](const std::string& line) { command(portal, line); })) {
      return 0;
    }
  }
}
