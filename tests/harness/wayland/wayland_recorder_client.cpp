#include "harness/wayland/wayland_recorder_client.h"

#include <stdexcept>
#include <utility>

namespace skribel::testing {

WaylandKeyRecorder::WaylandKeyRecorder(const std::string& waylandDisplay)
    : process_(std::make_unique<RecorderProcess>(
          std::vector<std::string>{SKRIBEL_WAYLAND_KEY_RECORDER_PATH},
          std::vector<std::string>{"WAYLAND_DISPLAY=" + waylandDisplay})) {
  for (std::string line; (line = process_->readLine()) != "ready";) {
  }
}

std::vector<RecordedKey> WaylandKeyRecorder::take() {
  process_->send("mark " + std::to_string(++marks_));
  readUntil("M " + std::to_string(marks_));
  return std::exchange(keys_, {});
}

std::vector<RecordedKey> WaylandKeyRecorder::takeUntil(
    const std::function<bool(const std::vector<RecordedKey>&)>& done) {
  while (!done(keys_)) readLine({});
  return std::exchange(keys_, {});
}

void WaylandKeyRecorder::readUntil(const std::string& end) {
  while (!readLine(end)) {
  }
}

bool WaylandKeyRecorder::readLine(const std::string& end) {
  const std::string line = process_->readLine();
  if (auto key = RecorderProcess::parseKey(line)) {
    keys_.push_back(std::move(*key));
  } else if (line == "K") {
    ++keymaps_;
  } else if (line.rfind("S ", 0) == 0) {
    modifiers_ = std::stoul(line.substr(2));
  } else if (line == "E keymap") {
    throw std::runtime_error("the recording client could not read a keymap");
  }
  return line == end;
}

int WaylandKeyRecorder::takeKeymapCount() {
  const int count = keymaps_;
  keymaps_ = 0;
  return count;
}

void WaylandKeyRecorder::userKey() {
  process_->send("user-key");
  readUntil("U");
}

}  // namespace skribel::testing
