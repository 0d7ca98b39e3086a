#!/usr/bin/env bash
# Checks the Windows installer under Wine, as a user meets it: installs it without asking (/S)
# into the run's Wine prefix and finds the program, its uninstaller, the Start menu entry, the
# entry in the list of installed programs (publisher, size) and the firewall rule asked of
# netsh, and no start at sign-in; starts the installed program through its Start menu entry, as
# a click does (no console: its log goes to its file), and waits for its pairing code; installs
# again over the running program with start at sign-in chosen, which asks the program to quit
# and waits for it (it ends in order, with status 0); then uninstalls it and finds nothing of it
# left, the firewall rule removed. Nothing is written under the user's home: Wine's menu builder
# stays off.
#   check_windows_installer.sh WINE_RUN SESSION INSTALLER VERSION RECORDER
# (SESSION: the Wine session of tests/harness/windows/wine-run; RECORDER: the tests' command
# recorder, which stands in for netsh, since Wine has no firewall)
set -euo pipefail
wine_run=$1 session=$2 installer=$3 version=$4 recorder=$5
prefix=$session/prefix
scratch=$(mktemp -d)
system32=$prefix/drive_c/windows/system32
cp "$system32/netsh.exe" "$scratch/netsh.exe"
restore() {
  cp "$scratch/netsh.exe" "$system32/netsh.exe"
  rm -rf "$scratch"
}
trap restore EXIT
cp "$recorder" "$system32/netsh.exe"
# Wine runs its own netsh unless told to run the one in the folder.
export WINEDLLOVERRIDES=netsh.exe=n

# What Wine's menu builder would write goes under XDG_DATA_HOME, here a folder of the test's;
# whether the user's own was there before, it must not appear because of this test.
export XDG_DATA_HOME=$scratch/data
home_menus=${HOME:-/nonexistent}/.local/share/applications/wine
home_menus_before=$([ -e "$home_menus" ] && echo yes || echo no)
# As Windows names the file to which the stand-in netsh writes.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
export SKRIBEL_RECORDED_COMMANDS=$(windows_path "$scratch/netsh.txt")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_equal() {  # what, actual, expected
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}
# Polls for up to 30 seconds: Windows programs and their uninstallers finish on their own time,
# and a program's first start in a session takes a while.
eventually() {
  for _ in $(seq 150); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

folder="$prefix/drive_c/Program Files/Skribel Companion"
menus="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
shortcut="$menus/Skribel Companion.lnk"
# Windows calls it Startup, Wine StartUp: its file system does not mind.
startup="$(find "$menus" -maxdepth 1 -type d -iname startup | head -n 1)/Skribel Companion.lnk"
program='C:\Program Files\Skribel Companion\skribel-companion.exe'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SkribelCompanion'
registry() { # the value of the uninstall entry's NAME, or nothing
  "$wine_run" "$session" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
log_file() { ls "$prefix"/drive_c/users/*/AppData/Local/Skribel\ Companion/skribel-companion.log 2>/dev/null | head -n 1; }
logged() { local file; file=$(log_file) && [ -n "$file" ] && grep -q "$1" "$file"; }
# How many times netsh was asked for what $1 says, spaces between words taken as one.
netsh_asked() { tr -s ' ' <"$scratch/netsh.txt" 2>/dev/null | grep -c -F -- "$1" || true; }

"$wine_run" "$session" "$installer" /S || fail "the installer ended with status $?"
[ -f "$folder/skribel-companion.exe" ] || fail "no skribel-companion.exe in Program Files"
[ -f "$folder/uninstall.exe" ] || fail "no uninstaller in Program Files"
[ -f "$shortcut" ] || fail "no Start menu entry"
[ ! -e "$startup" ] || fail "started at sign-in without being asked to"
expect_equal DisplayName "$(registry DisplayName)" "Skribel Companion"
expect_equal DisplayVersion "$(registry DisplayVersion)" "$version"
expect_equal Publisher "$(registry Publisher)" "Skribel"
expect_equal UninstallString "$(registry UninstallString)" \
  '"C:\Program Files\Skribel Companion\uninstall.exe"'
# Settings shows the size in KiB from the entry; it counts what the folder holds.
size=$(($(registry EstimatedSize)))
on_disk=$(($(du -s --apparent-size -B1 "$folder" | cut -f1) / 1024))
[ "$size" -gt 0 ] && [ $((size - on_disk)) -le 4 ] && [ $((on_disk - size)) -le 4 ] ||
  fail "EstimatedSize is $size KiB for $on_disk KiB of files"
rule="name=\"Skribel Companion\" dir=in action=allow program=\"$program\" enable=yes profile=private protocol=TCP localport=8080-8089"
expect_equal "firewall rules added" "$(netsh_asked "advfirewall firewall add rule $rule")" 1

# Started through its Start menu entry, as a click starts it, and waited for as Explorer never
# does, for its exit status.
rm -f "$(log_file)"
"$wine_run" "$session" start /wait /unix "$shortcut" &
running=$!
eventually logged "QR code generated with token: " ||
  fail "the program started through its shortcut logged no pairing code to $(log_file)"

# Installing again over the running program asks it to quit, and waits for it.
"$wine_run" "$session" "$installer" /S /AUTOSTART || fail "installing again ended with status $?"
status=0
wait "$running" || status=$?
expect_equal "the replaced program's exit status" "$status" 0
logged "Shutting down..." && logged "Shutdown complete" ||
  fail "the replaced program did not shut down in order: $(cat "$(log_file)")"
[ -f "$startup" ] || fail "no start at sign-in after choosing it"
expect_equal "firewall rules added in all" "$(netsh_asked "advfirewall firewall add rule $rule")" 2

# The uninstaller copies itself away and returns at once; what it removes goes soon after.
"$wine_run" "$session" "$folder/uninstall.exe" /S || fail "the uninstaller ended with status $?"
gone() { [ ! -e "$folder" ] && [ ! -e "$shortcut" ] && [ ! -e "$startup" ]; }
eventually gone || fail "left behind: $(ls -A "$folder" 2>/dev/null) $(
  [ -e "$shortcut" ] && echo shortcut) $([ -e "$startup" ] && echo start at sign-in)"
expect_equal "the uninstall entry" "$(registry DisplayName)" ""
removed=$(netsh_asked "advfirewall firewall delete rule name=\"Skribel Companion\" program=\"$program\"")
# Once before each rule added, once by the uninstaller.
expect_equal "firewall rules removed" "$removed" 3

[ ! -e "$XDG_DATA_HOME" ] || fail "Wine wrote under XDG_DATA_HOME: $(find "$XDG_DATA_HOME" | head)"
[ "$home_menus_before" = yes ] || [ ! -e "$home_menus" ] || fail "Wine wrote $home_menus"

if [ $failures -gt 0 ]; then
  echo "netsh was asked:" >&2
  cat "$scratch/netsh.txt" >&2 2>/dev/null || true
  exit 1
fi
echo "installed, started, replaced and uninstalled: $(basename "$installer")"
