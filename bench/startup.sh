#!/usr/bin/env bash
# Start-up cost of the desktop program beside an empty Qt window, on an X server of its own:
# wall time from process start to the first pairing panel (the log line "QR code generated
# with token") or, for the empty window, to its loop running with the window shown; and the
# peak resident memory up to then (GNU time's "Maximum resident set size").
#
#   bench/startup.sh [runs]          (default 20; programs from $BUILD_DIR, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${1:-20}
tmp=$(mktemp -d)
xvfb_pid=

cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
until [ -s "$tmp/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"
unset QUIET

# measure <marker> <command...>: prints "<milliseconds> <peak kB>" for one run.
measure() {
  local marker=$1
  shift
  mkfifo "$tmp/err"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$tmp/time" "$@" 2>"$tmp/err" &
  local time_pid=$!
  exec {err}<"$tmp/err"
  while IFS= read -r line <&"$err"; do
    if [[ $line == *"$marker"* ]]; then
      end=$(date +%s%N)
      break
    fi
  done
  local program
  program=$(ps --ppid "$time_pid" -o pid= | tr -d ' ')
  kill -TERM "$program"
  cat <&"$err" >/dev/null
  exec {err}<&-
  wait "$time_pid" || true
  rm -f "$tmp/err"
  echo "$(((end - start) / 1000000)) $(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time")"
}

# report <name> <marker> <command...>: the median and the range over the runs.
report() {
  local name=$1
  shift
  : >"$tmp/runs"
  for _ in $(seq "$runs"); do measure "$@" >>"$tmp/runs"; done
  local middle=$(((runs + 1) / 2))
  local ms kb
  ms=$(cut -d' ' -f1 "$tmp/runs" | sort -n | sed -n "${middle}p")
  kb=$(cut -d' ' -f2 "$tmp/runs" | sort -n | sed -n "${middle}p")
  printf '| %s | %s ms (%s-%s) | %s MB |\n' "$name" "$ms" \
    "$(cut -d' ' -f1 "$tmp/runs" | sort -n | head -1)" \
    "$(cut -d' ' -f1 "$tmp/runs" | sort -n | tail -1)" \
    "$(awk -v kb="$kb" 'BEGIN {printf "%.1f", kb / 1024}')"
}

echo "| Program | Start-up, median (range) over $runs runs | Peak RSS, median |"
echo "|---|---|---|"
report "Empty Qt window (\`empty_qt_window\`)" "Window shown" "$build/bench/empty_qt_window"
report "Skribel Companion, first pairing panel" "QR code generated with token" \
  "$build/skribel-companion"
