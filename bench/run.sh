#!/usr/bin/env bash
# Benchmarks of parentage: builds the Release binary into build-bench/,
# simulates the populations (bench/simulate.py, cached under
# build-bench/data/) and times one run of each, printing one line per run:
#
#   (a)  loading: 100,000 rows x 200 SNP loci, everyone born the same year
#        with age_dif 1, so every date test fails and the search is trivial;
#        printed beside the size of the genotype data itself
#   (a') the same table with max_missing -1: every row is read and parsed,
#        then dropped, so this is the reading alone
#   (b)  exclusion-only search (cal_prob 0): 5,000 individuals x 20
#        microsatellite loci in 10 cohorts
#   (c)  likelihood search (the default run): 2,000, 10,000 and 30,000
#        individuals x 20 microsatellite loci in 10 cohorts
#   (d)  likelihood search on 3,000 individuals x 1,000 SNPs, where every
#        likelihood is far below the range of plain doubles
#
# Run from anywhere:  bash bench/run.sh
# Not a test: it prints times, it checks only that each run succeeds.
set -u

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
build=build-bench
data=$build/data

echo "== building $build (Release)"
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPARENTAGE_TESTS=OFF >"$build/cmake.log" 2>&1 &&
       cmake --build "$build" -j --target parentage >>"$build/cmake.log" 2>&1; }; then
    echo "build failed; see $build/cmake.log" >&2
    tail -n 20 "$build/cmake.log" >&2
    exit 1
fi
mkdir -p "$data"
bin=$root/$build/parentage

sim_sum=$(cksum <bench/simulate.py | cut -d' ' -f1)

# make_data NAME ARGS... : simulates into $data/NAME unless already there
# with the same arguments and the same simulate.py.
make_data() {
    local name=$1
    shift
    local dir=$data/$name
    local stamp="$sim_sum $*"
    if [[ -f $dir/input.txt && -f $dir/stamp && $(cat "$dir/stamp") == "$stamp" ]]; then
        return 0
    fi
    echo "   simulating $name ($*)"
    rm -rf "$dir"
    python3 bench/simulate.py "$dir" "$@" || return 1
    echo "$stamp" >"$dir/stamp"
}

have_time=0
if [[ -x /usr/bin/time ]] && /usr/bin/time -f "%e %M" -o /dev/null true 2>/dev/null; then
    have_time=1
fi

# run_case DIR LABEL EXTRA : runs the binary in DIR, prints LABEL, the wall
# time, the max RSS, the pairs found and EXTRA.
run_case() {
    local dir=$1 label=$2 extra=${3:-}
    local wall rss status
    (
        cd "$dir" || exit 1
        rm -f pair.txt without.txt mother.txt father.txt
        if ((have_time)); then
            /usr/bin/time -f "%e %M" -o time.txt "$bin" >stdout.txt 2>stderr.txt
        else
            TIMEFORMAT=%R
            { time "$bin" >stdout.txt 2>stderr.txt; } 2>time.txt
        fi
    )
    status=$?
    if ((have_time)); then
        read -r wall rss <"$dir/time.txt"
        rss=$(awk -v k="$rss" 'BEGIN { printf "%.1f MiB", k / 1024 }')
    else
        wall=$(tail -n 1 "$dir/time.txt")
        rss="n/a"
    fi
    local pairs
    pairs=$(grep -o '^[0-9]* pairs have been found' "$dir/stdout.txt" | cut -d' ' -f1)
    if ((status != 0)); then
        printf '%-58s FAILED (exit %s), see %s/stderr.txt\n' "$label" "$status" "$dir"
        tail -n 5 "$dir/stderr.txt" | sed 's/^/      /'
        return 1
    fi
    printf '%-58s wall %7.2f s   max RSS %10s   pairs %-8s%s\n' "$label" "$wall" "$rss" "${pairs:-?}" "$extra"
}

echo "== simulating (cached in $data)"
make_data load --individuals 100000 --loci 200 --snp --cohorts 1 --cal-prob 0 || exit 1
make_data excl --individuals 5000 --loci 20 --alleles 10 --cohorts 10 --cal-prob 0 || exit 1
make_data lik2k --individuals 2000 --loci 20 --alleles 10 --cohorts 10 --cal-prob 1 || exit 1
make_data lik10k --individuals 10000 --loci 20 --alleles 10 --cohorts 10 --cal-prob 1 || exit 1
make_data lik30k --individuals 30000 --loci 20 --alleles 10 --cohorts 10 --cal-prob 1 || exit 1
make_data snp1k --individuals 3000 --loci 1000 --snp --cohorts 10 --cal-prob 1 --error 0.001 \
    --max-incomp 5 || exit 1

# (a') the loading table, every row dropped after it is read.
mkdir -p "$data/parse"
ln -sf ../load/input.txt "$data/parse/input.txt"
sed 's/^#max_missing=.*/#max_missing=-1/' "$data/load/param.txt" >"$data/parse/param.txt"

geno=$(awk 'BEGIN { printf "genotype data %.1f MiB (100000 x 2 x 200 x 4 bytes)", 100000 * 2 * 200 * 4 / 1048576 }')

echo "== runs ($(nproc 2>/dev/null || echo ?) cpus; one run each, single-threaded program)"
fail=0
run_case "$data/load" "(a)  load 100000 x 200 SNP, one cohort, cal_prob 0" "   $geno" || fail=1
run_case "$data/parse" "(a') same table, max_missing -1 (reading alone)" || fail=1
run_case "$data/excl" "(b)  exclusion only, 5000 x 20 microsat, 10 cohorts" || fail=1
run_case "$data/lik2k" "(c)  likelihood, 2000 x 20 microsat, 10 cohorts" || fail=1
run_case "$data/lik10k" "(c)  likelihood, 10000 x 20 microsat, 10 cohorts" || fail=1
run_case "$data/lik30k" "(c)  likelihood, 30000 x 20 microsat, 10 cohorts" || fail=1
run_case "$data/snp1k" "(d)  likelihood, 3000 x 1000 SNP, 10 cohorts" || fail=1
exit $fail
