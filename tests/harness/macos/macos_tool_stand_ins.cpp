#include "harness/macos/macos_tool_stand_ins.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "input/macos/macos_injector.h"

namespace skribel::testing {

namespace fs = std::filesystem;

namespace {

const std::string kFromPipe = "pipe /dev/null /dev/null";
const std::string kFromNothing = "/dev/null /dev/null /dev/null";

std::string streamsOf(const fs::path& run) {
  std::istringstream lines(readFile(run / "streams"));
  std::string streams, line;
  while (std::getline(lines, line)) {
    if (line.starts_with("pipe:")) line = "pipe";
    streams += (streams.empty() ? "" : " ") + line;
  }
  return streams;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ToolRun& run) {
  out << run.tool << " [";
  for (const auto& arg : run.args) out << ::testing::PrintToString(arg) << ' ';
  return out << "] input " << ::testing::PrintToString(run.input) << " " << run.streams;
}

ToolRun pbcopy(std::string input) { return {"pbcopy", {}, std::move(input), kFromPipe}; }

ToolRun osascript(std::string_view script) {
  return {"osascript", {"-e", std::string(script)}, "", kFromNothing};
}

std::string appleScriptFor(std::string_view escaped) {
  std::string script(kClipboardAndPasteTemplate);
  return script.replace(script.find("%s"), 2, escaped);
}

MacOSToolStandIns::MacOSToolStandIns() {
  const char* path = std::getenv("PATH");
  savedPath_ = path != nullptr ? path : "";
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "runs");
  for (const std::string tool : {"pbcopy", "osascript"}) install(tool);
  setenv("PATH", (dir_ / "bin").c_str(), 1);
}

MacOSToolStandIns::~MacOSToolStandIns() { setenv("PATH", savedPath_.c_str(), 1); }

void MacOSToolStandIns::remove(const std::string& tool) { fs::remove(dir_ / "bin" / tool); }

void MacOSToolStandIns::queueStatuses(const std::string& tool, const std::string& statuses) {
  writeFile(dir_ / ("exit-" + tool), statuses);
}

std::vector<ToolRun> MacOSToolStandIns::runs() const {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(dir_ / "runs")) dirs.push_back(entry.path());
  std::sort(dirs.begin(), dirs.end());
  std::vector<ToolRun> result;
  for (const auto& run : dirs) {
    ToolRun r{readFile(run / "tool"), {}, readFile(run / "input"), streamsOf(run)};
    for (int i = 1; fs::exists(run / ("arg" + std::to_string(i))); ++i) {
      r.args.push_back(readFile(run / ("arg" + std::to_string(i))));
    }
    result.push_back(std::move(r));
  }
  return result;
}

void MacOSToolStandIns::install(const std::string& tool) {
  const fs::path script = dir_ / "bin" / tool;
  // Shell builtins wherever they serve: every process a run starts makes the tests slower.
  writeFile(script,
            "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "control='" +
                dir_.path().string() +
                "'\n"
                "n=0; for f in \"$control\"/runs/*; do [ -e \"$f\" ] && n=$((n+1)); done\n"
                "run=\"$control/runs/$(printf %03d $n)\"\n"
                "mkdir \"$run\"\n"
                "printf %s " +
                tool +
                " > \"$run/tool\"\n"
                "i=0; for arg in \"$@\"; do i=$((i+1)); printf %s \"$arg\" > \"$run/arg$i\"; done\n"
                "for fd in 0 1 2; do\n"
                "  if [ /dev/fd/$fd -ef /dev/null ]; then s=/dev/null;\n"
                "  elif [ -p /dev/fd/$fd ]; then s=pipe:; else s=other; fi\n"
                "  echo \"$s\" >> \"$run/streams\"\n"
                "done\n"
                "cat > \"$run/input\"\n"
                "echo \"" +
                tool + " chatter\"; echo \"" + tool +
                " complaint\" >&2\n"
                "queue=\"$control/exit-" +
                tool +
                "\"\n"
                "status=0\n"
                "if [ -s \"$queue\" ]; then read -r status rest < \"$queue\";"
                " printf '%s' \"$rest\" > \"$queue\"; fi\n"
                "exit \"$status\"\n");
  fs::permissions(script, fs::perms::owner_all);
}

}  // namespace skribel::testing
