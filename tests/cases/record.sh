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
  find "$src" -mindepth 1 -maxdepth 1 ! -name expected -exec cp -r {} "$tmp/run/" \;
  set +e
  # as the end-to-end test runs it: `stdin` through a pipe, `hold_lock` with
  # the folder locked by another process
  lock=()
  [ -e "$src/hold_lock" ] && lock=(flock -n "$tmp/run")
  if [ -e "$src/stdin" ]; then
    (cd "$tmp/run" && cat stdin | "${lock[@]}" "$bin" >"$tmp/stdout" 2>"$tmp/stderr")
  else
    (cd "$tmp/run" && "${lock[@]}" "$bin" >"$tmp/stdout" 2>"$tmp/stderr" </dev/null)
  fi
  echo $? >"$tmp/status"
  set -e
  rm -rf "$src/expected"
  mkdir "$src/expected"
  cp "$tmp/stdout" "$tmp/stderr" "$tmp/status" "$src/expected/"
  for f in "$tmp/run"/*; do
    n=$(basename "$f")
    if [ -d "$f" ] && [ -d "$src/$n" ] && diff -r -q "$f" "$src/$n" >/dev/null; then continue; fi
    if [ ! -e "$src/$n" ] || ! cmp -s "$f" "$src/$n"; then cp -r "$f" "$src/expected/$n"; fi
  done
  rm -rf "$tmp"
  echo "recorded $c"
done
