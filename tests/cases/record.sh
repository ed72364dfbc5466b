#!/usr/bin/env bash
# Writes expected/ for the named cases from a run of the given binary:
#   tests/cases/record.sh build/parentage CASE...
# Read every file it writes before committing it: expected/ is what the
# end-to-end tests hold the program to.
set -euo pipefail
bin=$(realpath "$1"); shift
here=$(cd "$(dirname "$0")" && pwd)
for c in "$@"; do
  src="$here/$c"
  tmp=$(mktemp -d)
  mkdir "$tmp/run"
  find "$src" -mindepth 1 -maxdepth 1 ! -name expected -exec cp -rL {} "$tmp/run/" \;
  set +e
  (cd "$tmp/run" && "$bin" >"$tmp/stdout" 2>"$tmp/stderr" </dev/null)
  echo $? >"$tmp/status"
  set -e
  rm -rf "$src/expected"
  mkdir "$src/expected"
  cp "$tmp/stdout" "$tmp/stderr" "$tmp/status" "$src/expected/"
  for f in "$tmp/run"/*; do
    n=$(basename "$f")
    [ -d "$f" ] && [ -d "$src/$n" ] && continue # a folder the case gives
    if [ ! -e "$src/$n" ] || ! cmp -s "$f" "$src/$n"; then cp "$f" "$src/expected/$n"; fi
  done
  rm -rf "$tmp"
  echo "recorded $c"
done
