/*
 * Gives mutter's seat a keyboard by holding a remote desktop session of mutter's own open over a
 * private sd-bus connection, and checks the result from the Wayland side. The constructor creates
 * and starts the session, presses and releases left Shift through it, then polls new Wayland
 * connections until the seat offers a keyboard. close() stops the session, drops the connection
 * and waits for the keyboard to go; it runs from the destructor and from each failure after the
 * bus opened, and does nothing once bus_ is null.
 */
#include "harness/portal/portal_gnome_seat_keyboard.h"

#include <systemd/sd-bus.h>
#include <wayland-client.h>

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "harness/portal/portal_gnome_session.h"

namespace skribel::testing {

namespace {

constexpr char kService[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kSessionInterface[] = "org.gnome.Mutter.RemoteDesktop.Session";
// The keysym of left Shift, a key that types no text.
constexpr std::uint32_t kShiftLeft = 0xffe1;

struct Seat {
  wl_seat* seat = nullptr;
  std::uint32_t capabilities = 0;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  auto* seat = static_cast<Seat*>(data);
  // Only the first seat listed is bound; later wl_seat globals are ignored.
  if (seat->seat != nullptr || std::string_view(interface) != wl_seat_interface.name) return;
  // Static, so the listener outlives this call while the seat still uses it; the seat's name event
  // is ignored.
  static const wl_seat_listener listener = {[](void* data, wl_seat*, std::uint32_t capabilities) {
                                              static_cast<Seat*>(data)->capabilities = capabilities;
                                            },
                                            [](void*, wl_seat*, const char*) {}};
  // Bound at version 2, which has the name event the listener answers.
  seat->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 2));
  wl_seat_add_listener(seat->seat, &listener, seat);
}
const wl_registry_listener kRegistry = {onGlobal, [](void*, wl_registry*, std::uint32_t) {}};

// The bus error's message when it has one, else the system's text for the error number r.
std::string failure(const char* what, int r, const sd_bus_error& error) {
  return std::string(what) + ": " + (error.message != nullptr ? error.message : std::strerror(-r));
}

}  // namespace

bool GnomeSeatKeyboard::seatHasKeyboard(const std::string& waylandSocket, bool wanted,
                                        std::chrono::milliseconds limit) {
  wl_display* display = wl_display_connect(waylandSocket.c_str());
  if (display == nullptr) return false;
  Seat seat;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &seat);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool has = false;
  // The first round trip lists the seat, the second brings its capabilities; later ones bring
  // their changes.
  for (int trips = 0; wl_display_roundtrip(display) >= 0; ++trips) {
    has = (seat.capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    // Never leaves before the second trip, which brings the capabilities; afterwards it leaves on
    // the wanted state or past the deadline.
    if (trips >= 1 && (has == wanted || std::chrono::steady_clock::now() > deadline)) break;
    if (trips >= 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (seat.seat != nullptr) wl_seat_destroy(seat.seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  // The last state seen: false when the deadline passed without a keyboard, or when the connection
  // failed.
  return has;
}

GnomeSeatKeyboard::GnomeSeatKeyboard(const GnomeSession& session)
    : waylandSocket_(session.waylandSocket()) {
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, session.busAddress().c_str()) < 0 ||
      sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
    bus_ = sd_bus_flush_close_unref(bus_);
    throw std::runtime_error("cannot reach the session bus");
  }
  sd_bus_error error{};
  // On failure this stops any session already started and throws; the destructor does not run
  // after a throwing constructor, so this close() is the only cleanup.
  const auto call = [&](const char* path, const char* interface, const char* member,
                        sd_bus_message** reply, const char* types, auto... args) {
    const int r =
        sd_bus_call_method(bus_, kService, path, interface, member, &error, reply, types, args...);
    if (r < 0) {
      const std::string why = failure(member, r, error);
      sd_bus_error_free(&error);
      close();
      throw std::runtime_error("mutter's remote desktop refused " + why);
    }
  };
  sd_bus_message* reply = nullptr;
  call("/org/gnome/Mutter/RemoteDesktop", kService, "CreateSession", &reply, "");
  const char* path = nullptr;
  // path points into the reply, so it is copied before the reply is released.
  sd_bus_message_read(reply, "o", &path);
  session_ = path != nullptr ? path : "";
  sd_bus_message_unref(reply);
  call(session_.c_str(), kSessionInterface, "Start", nullptr, "");
  // A press (1) and then a release (0) of the same key.
  for (const int pressed : {1, 0}) {
    call(session_.c_str(), kSessionInterface, "NotifyKeyboardKeysym", nullptr, "ub", kShiftLeft,
         pressed);
  }
  if (!seatHasKeyboard(waylandSocket_, true, std::chrono::seconds(10))) {
    close();
    throw std::runtime_error("mutter's seat got no keyboard from its remote desktop session");
  }
}

GnomeSeatKeyboard::~GnomeSeatKeyboard() { close(); }

void GnomeSeatKeyboard::close() {
  if (bus_ == nullptr) return;
  // Stop is sent only when a session was created.
  if (!session_.empty()) {
    sd_bus_call_method(bus_, kService, session_.c_str(), kSessionInterface, "Stop", nullptr,
                       nullptr, "");
  }
  bus_ = sd_bus_flush_close_unref(bus_);
  // Waits up to 10 seconds for the keyboard to go, and returns then whatever the seat shows.
  seatHasKeyboard(waylandSocket_, false, std::chrono::seconds(10));
}

}  // namespace skribel::testing
