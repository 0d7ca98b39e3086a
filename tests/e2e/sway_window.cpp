#include "sway_window.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <sstream>
#include <vector>

#include "harness/running_program.h"

namespace skribel::testing {

namespace {

ProgramRun swaymsg(const SwayServer& sway, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"swaymsg", "-s", sway.ipcSocket()});
  return runProgram({std::move(arguments)});
}

std::optional<QJsonObject> findNode(const QJsonObject& node, const QString& title) {
  if (node.value("name").toString() == title && node.value("type").toString() == "con") {
    return node;
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    for (const QJsonValue child : node.value(children).toArray()) {
      if (auto found = findNode(child.toObject(), title)) return found;
    }
  }
  return std::nullopt;
}

// Sway's criteria are regular expressions.
std::string exactly(const std::string& title) {
  std::string pattern = "^";
  for (char c : title) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace

std::optional<SwayWindow> findSwayWindow(const SwayServer& sway, const std::string& title) {
  const ProgramRun tree = swaymsg(sway, {"-r", "-t", "get_tree"});
  if (tree.status != 0) return std::nullopt;
  const auto node =
      findNode(QJsonDocument::fromJson(QByteArray::fromStdString(tree.standardOutput)).object(),
               QString::fromStdString(title));
  if (!node) return std::nullopt;
  const QJsonObject rect = node->value("rect").toObject();
  return SwayWindow{node->value("app_id").toString().toStdString(),
                    node->value("shell").toString().toStdString(),
                    node->value("visible").toBool(),
                    rect.value("x").toInt(),
                    rect.value("y").toInt(),
                    rect.value("width").toInt(),
                    rect.value("height").toInt()};
}

bool closeSwayWindow(const SwayServer& sway, const std::string& title) {
  return swaymsg(sway, {"[title=\"" + exactly(title) + "\"]", "kill"}).status == 0;
}

std::optional<Picture> screenshotOf(const SwayServer& sway, const SwayWindow& window) {
  std::ostringstream region;
  region << window.x << ',' << window.y << ' ' << window.width << 'x' << window.height;
  const ProgramRun shot = runProgram(
      {{"grim", "-t", "ppm", "-g", region.str(), "-"}, {{"WAYLAND_DISPLAY", sway.socket()}}});
  if (shot.status != 0) return std::nullopt;

  // Binary PPM: "P6", the width, the height and the largest value (255), each followed by one
  // white-space character, then the pixels as RGB.
  std::istringstream in(shot.standardOutput);
  std::string magic;
  Picture picture;
  int largest = 0;
  in >> magic >> picture.width >> picture.height >> largest;
  in.get();
  if (!in || magic != "P6" || largest != 255 || picture.width <= 0 || picture.height <= 0) {
    return std::nullopt;
  }
  const auto start = static_cast<std::size_t>(in.tellg());
  const std::size_t size =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
  if (shot.standardOutput.size() != start + size) return std::nullopt;
  picture.rgb.assign(shot.standardOutput.begin() + static_cast<std::ptrdiff_t>(start),
                     shot.standardOutput.end());
  return picture;
}

}  // namespace skribel::testing
