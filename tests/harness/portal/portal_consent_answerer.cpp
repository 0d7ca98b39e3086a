/*
 * Finds and answers GNOME's remote desktop consent dialog through the AT-SPI accessibility tree,
 * whose bus address it asks of org.a11y.Bus on the session bus. Tree holds both connections and
 * the dialog node last found: awaitShown must succeed before answer, and answer clears that node
 * once it has pressed a button. Searches walk the tree depth first from the registry root with
 * ChildCount and GetChildAtIndex, reading each node's role and Name. Every wait polls each 100 ms
 * for up to 30 seconds. ConsentAnswerer runs awaitShown and then answer on its own thread and
 * hands back the first failure after joining.
 */
#include "harness/portal/portal_consent_answerer.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace skribel::testing {

namespace {

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
// The limit of each single wait.
constexpr auto kPatience = std::chrono::seconds(30);

struct Node {
  std::string name;  // bus name of the application
  std::string path;
};

// Owns one connection: open closes any earlier one first, and on failure leaves bus null.
struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
  bool open(const std::string& address) {
    bus = sd_bus_flush_close_unref(bus);
    if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
        sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
      return true;
    }
    bus = sd_bus_flush_close_unref(bus);
    return false;
  }
};

// Gives an empty string both when the property is absent and when the call fails.
std::string stringProperty(sd_bus* bus, const Node& node, const char* property) {
  char* value = nullptr;
  if (sd_bus_get_property_string(bus, node.name.c_str(), node.path.c_str(), kAccessible, property,
                                 nullptr, &value) < 0) {
    return "";
  }
  std::string result(value);
  free(value);
  return result;
}

// Empty when the call or the read fails; the reply stays null then, which sd_bus_message_unref
// takes.
std::string roleName(sd_bus* bus, const Node& node) {
  sd_bus_message* reply = nullptr;
  const char* role = nullptr;
  std::string result;
  if (sd_bus_call_method(bus, node.name.c_str(), node.path.c_str(), kAccessible, "GetRoleName",
                         nullptr, &reply, "") >= 0 &&
      sd_bus_message_read(reply, "s", &role) >= 0) {
    // role points into the reply, so it is copied before the reply is released.
    result = role;
  }
  sd_bus_message_unref(reply);
  return result;
}

// GTK 4.8 answers ChildCount and GetChildAtIndex, not GetChildren.
std::vector<Node> children(sd_bus* bus, const Node& node) {
  std::vector<Node> result;
  std::int32_t count = 0;
  if (sd_bus_get_property_trivial(bus, node.name.c_str(), node.path.c_str(), kAccessible,
                                  "ChildCount", nullptr, 'i', &count) < 0) {
    return result;
  }
  // A child whose call fails is skipped, so the result can be shorter than count; a count of zero
  // or below gives none.
  for (std::int32_t i = 0; i < count; ++i) {
    sd_bus_message* reply = nullptr;
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_call_method(bus, node.name.c_str(), node.path.c_str(), kAccessible,
                           "GetChildAtIndex", nullptr, &reply, "i", i) >= 0 &&
        sd_bus_message_read(reply, "(so)", &name, &path) >= 0) {
      result.push_back({name, path});
    }
    sd_bus_message_unref(reply);
  }
  return result;
}

// The first node under `node`, depth first, that the test accepts.
std::optional<Node> find(sd_bus* bus, const Node& node,
                         const std::function<bool(const std::string&, const std::string&)>& test) {
  // The node itself is tested before its children, so a matching start node is returned as is;
  // each node visited costs a role and a name call.
  if (test(roleName(bus, node), stringProperty(bus, node, "Name"))) return node;
  for (const Node& child : children(bus, node)) {
    if (auto found = find(bus, child, test)) return found;
  }
  return std::nullopt;
}

// Sleeps a moment; false once the deadline has passed.
bool waiting(std::chrono::steady_clock::time_point deadline) {
  // Sleeps before it checks, so a 30 second deadline allows about 300 rounds.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return std::chrono::steady_clock::now() < deadline;
}

// Invokes the node's first action (index 0); true only when the call worked and the toolkit
// reported the action done.
bool doAction(sd_bus* bus, const Node& node) {
  sd_bus_message* reply = nullptr;
  int done = 0;
  const bool called =
      sd_bus_call_method(bus, node.name.c_str(), node.path.c_str(), "org.a11y.atspi.Action",
                         "DoAction", nullptr, &reply, "i", 0) >= 0 &&
      sd_bus_message_read(reply, "b", &done) >= 0;
  sd_bus_message_unref(reply);
  return called && done != 0;
}

}  // namespace

struct ConsentDialog::Tree {
  std::string busAddress;
  Bus session;
  Bus accessibility;  // open once the dialog's toolkit started the accessibility bus
  bool accessible = false;
  std::optional<Node> dialog;  // the one that showed last

  // The dialog that shows now, if any.
  std::optional<Node> shown() const {
    // The registry's root lists the applications; their children are their windows.
    const Node root{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    return find(accessibility.bus, root, [](const std::string& role, const std::string& name) {
      return (role == "frame" || role == "window") && name == "Remote desktop";
    });
  }

  // The dialog's toolkit starts the accessibility bus as it shows its first window.
  bool openAccessibility() {
    if (accessible) return true;
    // The session connection is opened once and kept across retries.
    if (session.bus == nullptr && !session.open(busAddress)) return false;
    sd_bus_message* reply = nullptr;
    const char* address = nullptr;
    // Stays false unless the address was read and the accessibility bus opened, so the next call
    // retries from GetAddress.
    accessible = sd_bus_call_method(session.bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", nullptr, &reply, "") >= 0 &&
                 sd_bus_message_read(reply, "s", &address) >= 0 && accessibility.open(address);
    sd_bus_message_unref(reply);
    return accessible;
  }

  // What the accessibility tree holds: its applications and their windows.
  std::string describeApplications() const {
    const Node root{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    std::string text;
    // Only for failure messages: one bracket per application, holding its role, name, bus name and
    // its windows.
    for (const Node& application : children(accessibility.bus, root)) {
      text += " [" + roleName(accessibility.bus, application) + " " +
              stringProperty(accessibility.bus, application, "Name") + " " + application.name + ":";
      for (const Node& window : children(accessibility.bus, application)) {
        text += " " + roleName(accessibility.bus, window) + " " +
                stringProperty(accessibility.bus, window, "Name");
      }
      text += "]";
    }
    return text;
  }

  // Every node under the dialog, with its role and name.
  std::string describeDialog() const {
    std::string text;
    std::function<void(const Node&)> walk = [&](const Node& node) {
      text += " [" + roleName(accessibility.bus, node) + " " +
              stringProperty(accessibility.bus, node, "Name") + "]";
      for (const Node& child : children(accessibility.bus, node)) walk(child);
    };
    // Only answer() calls this, after checking that dialog holds a node.
    walk(*dialog);
    return text;
  }
};

ConsentDialog::ConsentDialog(std::string busAddress) : tree_(std::make_unique<Tree>()) {
  tree_->busAddress = std::move(busAddress);
}

ConsentDialog::~ConsentDialog() = default;

std::string ConsentDialog::awaitShown() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // One deadline covers both loops, so together they wait no longer than 30 seconds; the
  // accessibility bus may appear only as the dialog shows.
  while (!tree_->openAccessibility()) {
    if (!waiting(deadline)) return "the accessibility bus did not come up";
  }
  // The assignment records the found node, which answer() then searches within.
  while (!(tree_->dialog = tree_->shown())) {
    if (!waiting(deadline)) {
      return "no \"Remote desktop\" dialog showed; the accessibility tree holds:" +
             tree_->describeApplications();
    }
  }
  return "";
}

std::string ConsentDialog::answer(Answer answer) {
  // answer() needs a successful awaitShown() first.
  if (!tree_->dialog) return "no dialog showed to answer";
  sd_bus* bus = tree_->accessibility.bus;
  // Role names differ between toolkits' versions: a switch may be a check box or a toggle.
  const auto control = [&](std::initializer_list<const char*> roles, const std::string& label) {
    // The search stays within the dialog's subtree, and the label need only be part of the name.
    return find(bus, *tree_->dialog, [&](const std::string& role, const std::string& name) {
      bool fits = false;
      for (const char* wanted : roles) fits = fits || role == wanted;
      return fits && name.find(label) != std::string::npos;
    });
  };
  // Refusing touches no switch: it presses "Cancel" straight away.
  if (answer == Answer::Allow) {
    const auto allow =
        control({"check box", "switch", "toggle button"}, "Allow remote interaction");
    if (!allow || !doAction(bus, *allow)) {
      return "cannot turn on \"Allow remote interaction\":" + tree_->describeDialog();
    }
  }
  // "Share" can be pressed once the switch is on; the button follows it a moment later.
  const auto button =
      control({"push button", "button"}, answer == Answer::Allow ? "Share" : "Cancel");
  if (!button) return "the dialog has no button to answer with:" + tree_->describeDialog();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Retried until the deadline, since the button may refuse the press just after the switch turns
  // on.
  while (!doAction(bus, *button)) {
    if (!waiting(deadline)) return "the dialog's button did not take the press";
  }
  // Cleared so a second answer fails rather than pressing in a dialog that has gone.
  tree_->dialog.reset();
  return "";
}

std::string ConsentDialog::awaitGone() {
  if (!tree_->accessible) return "";  // no dialog has shown yet
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Searches the whole tree again on each round.
  while (tree_->shown()) {
    if (!waiting(deadline)) {
      return "the \"Remote desktop\" dialog stays; the accessibility tree holds:" +
             tree_->describeApplications();
    }
  }
  return "";
}

ConsentAnswerer::ConsentAnswerer(std::string busAddress, Answer answer)
    : thread_([this, busAddress = std::move(busAddress), answer] {
        ConsentDialog dialog(busAddress);
        failure_ = dialog.awaitShown();
        // answer() runs only when awaitShown() succeeded; failure_ keeps the first failure.
        if (failure_.empty()) failure_ = dialog.answer(answer);
      }) {}

ConsentAnswerer::~ConsentAnswerer() {
  // Without finish(), destruction blocks until the thread has ended, up to its waits.
  if (thread_.joinable()) thread_.join();
}

std::string ConsentAnswerer::finish() {
  if (thread_.joinable()) thread_.join();
  // Read after the join, so no lock is needed.
  return failure_;
}

}  // namespace skribel::testing
