#!/usr/bin/env bash
# Writes expected/ for the named cases from a run of the given binary:
#   tests/cases/record.sh build/parentage CASE...
# The case's file `args`, if any, holds the arguments (one a line); a file
# `needs` holding "htslib" marks a case that a build without htslib skips; the
# summary line's timings are masked as the end-to-end test masks them.
# Read every file it writes before committing it: expected/ is what the
# end-to-end tests hold the program to.
set -euo pipefail
bin=$(realpath "$1"); shift
here=$(cd "$(dirname "$0")" && pwd)
for c in "$@"; do
  src="$here/$c"
  tmp=$(mktemp -d)
  mkdir "$tmp/run"
  find "$src" -mindepth 1 -maxdepth 1 ! -name expected ! -name args ! -name needs -exec cp -rL {} "$tmp/run/" \;
  args=()
  if [ -f "$src/args" ]; then mapfile -t args <"$src/args"; fi
  set +e
  # as the end-to-end test runs it: `stdin` through a pipe, `hold_lock` with
  # the folder locked by another process
  lock=()
  [ -e "$src/hold_lock" ] && lock=(flock -n "$tmp/run")
  if [ -e "$src/stdin" ]; then
    (cd "$tmp/run" && cat stdin | "${lock[@]}" "$bin" "${args[@]}" >"$tmp/stdout" 2>"$tmp/stderr")
  else
    (cd "$tmp/run" && "${lock[@]}" "$bin" "${args[@]}" >"$tmp/stdout" 2>"$tmp/stderr" </dev/null)
  fi
  echo $? >"$tmp/status"
  set -e
  sed -E -i 's/[0-9]+\.[0-9]+ s wall, [0-9]+\.[0-9]+ s CPU/* s wall, * s CPU/g' "$tmp/stderr"
  rm -rf "$src/expected"
  mkdir "$src/expected"
  cp "$tmp/stdout" "$tmp/stderr" "$tmp/status" "$src/expected/"
  (cd "$tmp/run" && find . -type f) | while read -r f; do
    f=${f#./}
    if [ ! -e "$src/$f" ] || ! cmp -s "$tmp/run/$f" "$src/$f"; then
      mkdir -p "$src/expected/$(dirname "$f")"
      cp "$tmp/run/$f" "$src/expected/$f"
    fi
  done
  rm -rf "$tmp"
  echo "recorded $c"
done
