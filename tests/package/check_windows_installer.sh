#!/usr/bin/env bash
# Checks the Windows installer under Wine, as a user meets it: installs it without asking (/S)
# into the run's Wine prefix, finds the program, its uninstaller, the Start menu entry and the
# entry in the list of installed programs; starts the installed program and waits for its
# pairing code; then uninstalls it and finds nothing of it left.
#   check_windows_installer.sh WINE_RUN SESSION INSTALLER VERSION
# (SESSION: the Wine session of tests/harness/windows/wine-run)
set -euo pipefail
wine_run=$1 session=$2 installer=$3 version=$4
prefix=$session/prefix
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_equal() {  # what, actual, expected
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}
# Polls for up to 20 seconds: Windows programs and their uninstallers finish on their own time.
eventually() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

folder="$prefix/drive_c/Program Files/Skribel Companion"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Skribel Companion.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SkribelCompanion'
registry() { # the value of the uninstall entry's NAME, or nothing
  "$wine_run" "$session" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

"$wine_run" "$session" "$installer" /S || fail "the installer ended with status $?"
[ -f "$folder/skribel-companion.exe" ] || fail "no skribel-companion.exe in Program Files"
[ -f "$folder/uninstall.exe" ] || fail "no uninstaller in Program Files"
[ -f "$shortcut" ] || fail "no Start menu entry"
expect_equal DisplayName "$(registry DisplayName)" "Skribel Companion"
expect_equal DisplayVersion "$(registry DisplayVersion)" "$version"
expect_equal UninstallString "$(registry UninstallString)" \
  '"C:\Program Files\Skribel Companion\uninstall.exe"'

# The installed program serves and shows its code, and Ctrl+C in its console ends it in order.
program='C:\Program Files\Skribel Companion\skribel-companion.exe'
"$wine_run" "$session" --console "$program" 2>"$scratch/log" &
running=$!
if eventually grep -q "QR code generated with token: " "$scratch/log"; then
  kill -INT "$running"
else
  fail "the installed program showed no pairing code"
fi
status=0
wait "$running" || status=$?
grep -q "Shutdown complete" "$scratch/log" || fail "the installed program did not shut down"
[ $failures -eq 0 ] || cat "$scratch/log" >&2

# The uninstaller copies itself away and returns at once; what it removes goes soon after.
"$wine_run" "$session" "$folder/uninstall.exe" /S || fail "the uninstaller ended with status $?"
gone() { [ ! -e "$folder" ] && [ ! -e "$shortcut" ]; }
eventually gone || fail "left behind: $(ls -A "$folder" 2>/dev/null) $( [ -e "$shortcut" ] && echo shortcut)"
expect_equal "the uninstall entry" "$(registry DisplayName)" ""

[ $failures -eq 0 ] && echo "installed, started and uninstalled: $(basename "$installer")"
exit $((failures > 0))
