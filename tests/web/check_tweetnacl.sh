#!/usr/bin/env bash
# The page's TweetNaCl.js is exactly the file of the pinned npm package, whose tarball matches
# the integrity hash the registry publishes for that version: nothing in src/web/ was edited
# or came from elsewhere. Usage: check_tweetnacl.sh <source dir>
set -euo pipefail
version=1.0.3
integrity=sha512-6rt+RN7aOi1nGMyC4Xa5DdYiukl2UWCbcJft7YhxReBGQD7OAM8Pbxw6YMo4r2diNEA8FEmu32YOn9rhaiE5yw==
web=$1/src/web

if ! command -v npm >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "missing under CI=true: npm, to fetch the pinned tweetnacl package" >&2
    exit 1
  fi
  echo "npm is missing: not checked"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "tweetnacl@$version" >/dev/null)
tarball=$work/tweetnacl-$version.tgz
actual=$(python3 -c 'import base64, hashlib, sys
print("sha512-" + base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$tarball")
if [ "$actual" != "$integrity" ]; then
  echo "tweetnacl@$version is $actual, not the pinned $integrity" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work" package/nacl-fast.min.js package/LICENSE
cmp "$work/package/nacl-fast.min.js" "$web/nacl-fast.min.js"
cmp "$work/package/LICENSE" "$web/nacl-fast.LICENSE"
echo "src/web/nacl-fast.min.js is tweetnacl@$version's, $integrity"
