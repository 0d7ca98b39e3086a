#!/usr/bin/env bash
# The macOS bundle's Info.plist as the build makes it (the first argument), checked here where
# no bundle can be built: well-formed, with the keys macOS reads for a menu-bar program that
# drives System Events, and the project's version (the second argument).
set -euo pipefail
plist=$1
project_version=$2
xmllint --noout "$plist"
value() { xmllint --xpath "string(/plist/dict/key[.='$1']/following-sibling::*[1])" "$plist"; }
kind() { xmllint --xpath "name(/plist/dict/key[.='$1']/following-sibling::*[1])" "$plist"; }

failures=0
expect() {  # key, what the value must match
  [[ $(value "$1") =~ $2 ]] || { echo "FAIL: $1 is '$(value "$1")'" >&2; failures=$((failures + 1)); }
}
expect CFBundleIdentifier '^[a-z]+(\.[a-z]+)+$'
expect CFBundleExecutable '^skribel-companion$'
expect CFBundlePackageType '^APPL$'
expect CFBundleShortVersionString "^${project_version//./\\.}\$"
expect CFBundleVersion "^${project_version//./\\.}\$"
expect NSAppleEventsUsageDescription 'System Events'
for key in LSUIElement NSHighResolutionCapable; do
  [ "$(kind "$key")" = true ] || { echo "FAIL: $key is not true" >&2; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
