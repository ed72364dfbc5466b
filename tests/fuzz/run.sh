#!/usr/bin/env bash
# Runs each fuzz target for a bounded time on a seed corpus made from the
# end-to-end cases:
#   tests/fuzz/run.sh BUILD_DIR SECONDS [JOBS]
# BUILD_DIR is a build configured with -DPARENTAGE_FUZZ=ON. Everything the
# fuzzer writes (the corpus it grows, crash inputs, logs) stays in
# BUILD_DIR/fuzz, each file capped; the targets themselves write nothing.
# Exits 1 on any finding, with the input that found it kept in
# BUILD_DIR/fuzz/findings.
set -euo pipefail
build=$(realpath "$1")
seconds=$2
jobs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
cases="$here/../cases"
work="$build/fuzz"
targets="param table life_table vcf plink"
for t in $targets; do mkdir -p "$work/seeds/$t" "$work/corpus/$t"; done
mkdir -p "$work/findings"

# Seeds: every case's param.txt; every case's table behind a layout byte
# of 0 (TAB, a header line, the default columns).
for c in "$cases"/*/; do
  n=$(basename "$c")
  [ -f "$c/param.txt" ] && cp "$c/param.txt" "$work/seeds/param/$n"
  for t in "$c/input.txt" "$c/stdin"; do
    [ -f "$t" ] && { printf '\0'; head -c 8000 "$t"; } >"$work/seeds/table/$n"
  done
  # Life-history tables: those of the cases, and each table read as one.
  for t in "$c/life.tsv" "$c/input.txt"; do
    [ -f "$t" ] && { printf '\0'; head -c 8000 "$t"; } >"$work/seeds/life_table/$n-$(basename "$t")"
  done
  # VCF files of the cases (a threads byte before each).
  for t in "$c"/*.vcf; do
    [ -f "$t" ] && { printf '\0'; head -c 8000 "$t"; } >"$work/seeds/vcf/$n-$(basename "$t")"
  done
done
# The example's VCF, and a small PLINK set: .fam, 00 00, .bim, 00 00, .bed.
{ printf '\0'; head -c 8000 "$here/../../examples/deer.vcf"; } >"$work/seeds/vcf/deer.vcf"
{ printf '\0f A 0 0 2 -9\nf B 0 0 1 -9\nf C B A 0 -9\n\0\0'
  printf '1\ts1\t0\t100\tA\tC\n1\ts2\t0\t200\tA\tC\n\0\0'
  printf '\x6c\x1b\x01\x2c\x39'; } >"$work/seeds/plink/small"

# No file of the fuzzer's may pass 64 MB.
ulimit -f $((64 * 1024))
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
# With -jobs, libFuzzer writes one log per job in the current folder.
cd "$work"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
for t in $targets; do
  log="$work/$t.log"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  set +e
  "$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -max_len=8192 -close_fd_mask=3 -print_final_stats=1 \
    ${parallel[@]+"${parallel[@]}"} ${dict[@]+"${dict[@]}"} -artifact_prefix="$work/findings/$t-" \
    "$work/corpus/$t" "$work/seeds/$t" >"$log" 2>&1
  rc=$?
  set -e
  # With -jobs the figures are in each worker's log.
  logs=("$log")
  [ "$jobs" -gt 1 ] && logs=(fuzz-*.log)
  runs=$(cat "${logs[@]}" | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
  if [ "$rc" -eq 0 ] && ! ls "$work/findings/$t-"* >/dev/null 2>&1; then
    echo "fuzz $t: ${runs:-0} executions in ${seconds} s x $jobs, corpus $(ls "$work/corpus/$t" | wc -l) inputs, no finding"
  else
    echo "fuzz $t: FINDING (status $rc); inputs in $work/findings, log $log"
    tail -40 "$log"
    status=1
  fi
  if [ "$jobs" -gt 1 ]; then
    mkdir -p "logs-$t"
    mv fuzz-*.log "logs-$t/"
  fi
done
exit $status
