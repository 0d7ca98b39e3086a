#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/scratch_dir.h"

namespace skribel::testing {

// What one run of a stand-in tool saw.
struct ToolRun {
  std::string tool;
  std::vector<std::string> args;
  std::string input;
  std::string streams;  // where its standard input, output and error led
  bool operator==(const ToolRun&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ToolRun& run);

// The runs that typing on macOS makes: pbcopy fed `input`, and osascript running `script`.
ToolRun pbcopy(std::string input);
ToolRun osascript(std::string_view script);
// The clipboard-and-paste script with `escaped` in its string.
std::string appleScriptFor(std::string_view escaped);

// pbcopy and osascript stand-ins alone on PATH while this lives: each run records its
// arguments, its input and where its streams lead, talks on both output streams, and ends with
// the next status queued for it (0 when none is).
class MacOSToolStandIns {
 public:
  MacOSToolStandIns();
  ~MacOSToolStandIns();
  MacOSToolStandIns(const MacOSToolStandIns&) = delete;
  MacOSToolStandIns& operator=(const MacOSToolStandIns&) = delete;

  void remove(const std::string& tool);
  // Statuses for the tool's next runs, separated by spaces.
  void queueStatuses(const std::string& tool, const std::string& statuses);
  std::vector<ToolRun> runs() const;

 private:
  void install(const std::string& tool);

  ScratchDir dir_;
  std::string savedPath_;
};

}  // namespace skribel::testing
