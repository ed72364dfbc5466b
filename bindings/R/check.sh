#!/usr/bin/env bash
# Builds the R package from this repository into BUILD/r (a tarball holding
# the engine's sources), runs R CMD check --no-manual on it (its tests
# compare with the command line PARENTAGE_BIN on the bundled example), and
# fails on an error or a warning.
#
#   bash bindings/R/check.sh BUILD PARENTAGE_BIN
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$build/r
rm -rf "$work" && mkdir -p "$work"
cp -R "$root/bindings/R/parentage" "$work/parentage"
rm -rf "$work/parentage/src/core"
(cd "$work/parentage" && PARENTAGE_SOURCE="$root" ./configure >/dev/null && ./cleanup)
(cd "$work" && R CMD build --no-build-vignettes parentage >build.log 2>&1) ||
  { cat "$work/build.log"; exit 1; }
bin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
export PARENTAGE_BIN=$bin PARENTAGE_EXAMPLES=$root/examples
export MAKEFLAGS="-j${JOBS:-2}"
status=0
(cd "$work" && R CMD check --no-manual parentage_*.tar.gz >check.log 2>&1) || status=$?
cat "$work/check.log"
test "$status" = 0
if grep -q "^Status:.*\(ERROR\|WARNING\)" "$work/check.log"; then
  echo "R CMD check gave an error or a warning" >&2
  exit 1
fi
