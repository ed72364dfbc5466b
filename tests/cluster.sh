#!/usr/bin/env bash
# The workflows on the bundled example, each one's merged files compared
# byte for byte with a run without shards:
#   tests/cluster.sh BUILD_DIR
# 1. the Snakemake workflow on this machine, 3 shards (snakemake --cores);
# 2. a one-node Slurm cluster on localhost (munge, slurmctld and slurmd,
#    started here and stopped at the end), then on it
#    2a. the job array and its dependent merge (workflow/slurm/submit.sh),
#    2b. the Snakemake workflow through the Slurm profile.
# A part whose tools are missing, or whose cluster does not come up, is
# reported as skipped with the reason and the log that shows it; the others
# still run. Everything is written under BUILD_DIR/cluster-test; every file
# is capped at 64 MiB. Needs root for the Slurm part (slurmd runs the jobs).
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: cluster.sh BUILD_DIR}" && pwd)
bin=$build/parentage
work=$build/cluster-test
shards=3
ulimit -f $((64 * 1024))

rm -rf "$work"
mkdir -p "$work"
passed=0
failed=0
skipped=0
pids=()

stop() {
    # Only the daemons this script started, by their process ids.
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null
    done
    pids=()
}
trap stop EXIT

ok() { echo "PASS $1"; passed=$((passed + 1)); }
ko() { echo "FAIL $1"; failed=$((failed + 1)); }
skip() { echo "SKIP $1"; skipped=$((skipped + 1)); }
show() { echo "---- $1"; tail -n 30 "$1" 2>/dev/null | sed 's/^/    /'; }

# The references: a run without shards, and one with the assignments, the
# pedigree and the report.
decide=(--assignments assignments.tsv --pedigree pedigree.tsv --report report.html)
mkdir -p "$work/full" "$work/full-decided"
cp "$repo/examples/input.txt" "$repo/examples/param.txt" "$work/full/"
cp "$repo/examples/input.txt" "$repo/examples/param.txt" "$work/full-decided/"
(cd "$work/full" && "$bin" >stdout 2>stderr) || { echo "the full run failed"; exit 1; }
(cd "$work/full-decided" && "$bin" "${decide[@]}" >stdout 2>stderr) ||
    { echo "the full run with assignments failed"; exit 1; }

# same_decided DIR NAME: the merged files in DIR, the assignments, the
# pedigree, the thresholds and the report too, are those of the full run
# with assignments (the report but for its date, command line, run and the
# names of the files).
same_decided() {
    local f bad=0
    for f in pair.txt without.txt mother.txt father.txt assignments.tsv pedigree.tsv rates.tsv; do
        if ! cmp -s "$work/full-decided/$f" "$1/$f"; then
            echo "  $1/$f differs from the run without shards"
            bad=1
        fi
    done
    own='<tr(| class="changed")><th>(date|command line|run|pair|without|mother|father|assignments|pedigree|report|thresholds|log)</th>'
    if [ ! -s "$1/report.html" ] ||
        ! cmp -s <(grep -Ev "$own" "$work/full-decided/report.html") <(grep -Ev "$own" "$1/report.html"); then
        echo "  $1/report.html differs from the run without shards"
        bad=1
    fi
    [ "$bad" = 0 ] && ok "$2" || ko "$2"
}

# same DIR NAME: the merged files in DIR are the full run's.
same() {
    local f bad=0
    for f in pair without mother father; do
        if ! cmp -s "$work/full/$f.txt" "$1/$f.txt"; then
            echo "  $1/$f.txt differs from the run without shards"
            bad=1
        fi
    done
    [ "$bad" = 0 ] && ok "$2" || ko "$2"
}

# ---- 1. Snakemake on this machine ----
smk_args=(--snakefile "$repo/workflow/Snakefile" --config "table=$repo/examples/input.txt"
          "param=$repo/examples/param.txt" "parentage=$bin" "shards=$shards" threads=2)
if ! command -v snakemake >/dev/null; then
    skip "snakemake on this machine: snakemake is not installed (Debian: snakemake)"
else
    d=$work/snakemake-local
    mkdir -p "$d"
    if timeout 600 snakemake --cores 4 --directory "$d" "${smk_args[@]}" >"$d/snakemake.log" 2>&1; then
        same "$d/results" "snakemake --cores 4, $shards shards"
    else
        show "$d/snakemake.log"
        ko "snakemake --cores 4, $shards shards"
    fi
    # With the assignments, the pedigree and the report: the simulation runs
    # once, then the shards, then the merge.
    d=$work/snakemake-decided
    mkdir -p "$d"
    if timeout 600 snakemake --cores 4 --directory "$d" "${smk_args[@]}" assignments=true \
            pedigree=true report=true >"$d/snakemake.log" 2>&1; then
        same_decided "$d/results" "snakemake --cores 4 with assignments, pedigree and report"
    else
        show "$d/snakemake.log"
        ko "snakemake --cores 4 with assignments, pedigree and report"
    fi
fi

# ---- 2. a one-node Slurm ----
slurm=$work/slurm
why=""
for t in munged slurmctld slurmd sbatch sinfo; do
    command -v "$t" >/dev/null || why="$why $t"
done
[ -n "$why" ] && why="missing:$why (Debian: slurm-wlm munge)"
[ -z "$why" ] && [ "$(id -u)" != 0 ] && why="slurmd must run as root to start the jobs"

if [ -z "$why" ]; then
    mkdir -p "$slurm/munge" "$slurm/state" "$slurm/spool" "$slurm/log"
    chmod 711 "$slurm/munge"
    head -c 1024 /dev/urandom >"$slurm/munge/munge.key"
    chmod 400 "$slurm/munge/munge.key"
    sock=$slurm/munge/munge.socket
    munged -F -f --key-file="$slurm/munge/munge.key" --socket="$sock" \
        --pid-file="$slurm/munge/munged.pid" --log-file="$slurm/munge/munged.log" \
        --seed-file="$slurm/munge/munged.seed" >"$slurm/log/munged.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
    [ -S "$sock" ] || { why="munged did not start"; show "$slurm/log/munged.out"; }
fi
if [ -z "$why" ]; then
    # Ports of this test alone, so that it meets no other cluster here.
    port=$((20000 + ($$ * 7 + RANDOM) % 20000))
    cpus=$(nproc)
    [ "$cpus" -gt 4 ] && cpus=4
    cat >"$slurm/slurm.conf" <<EOF
ClusterName=parentage-test
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/log/slurmctld.log
SlurmdLogFile=$slurm/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
ReturnToService=2
MpiDefault=none
SwitchType=switch/none
MinJobAge=600
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=4000 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF=$slurm/slurm.conf
    slurmctld -D -f "$SLURM_CONF" >"$slurm/log/slurmctld.out" 2>&1 &
    pids+=($!)
    slurmd -D -f "$SLURM_CONF" -N localhost >"$slurm/log/slurmd.out" 2>&1 &
    pids+=($!)
    up=0
    for _ in $(seq 60); do
        if sinfo -h -o %t 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then up=1; break; fi
        sleep 0.5
    done
    if [ "$up" = 0 ]; then
        why="the one-node cluster did not come up"
        for f in slurmctld.out slurmd.out slurmctld.log slurmd.log; do show "$slurm/log/$f"; done
        sinfo 2>&1 | sed 's/^/    /'
    fi
fi

# wait_job ID: its final state, once it has ended (at most two minutes).
wait_job() {
    local state=""
    for _ in $(seq 240); do
        state=$(scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
        case "$state" in COMPLETED | FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY) break ;; esac
        sleep 0.5
    done
    echo "$state"
}

if [ -n "$why" ]; then
    skip "Slurm job array: $why"
    skip "Slurm job array with a failing shard: $why"
    skip "Slurm simulation, job array and merge with assignments: $why"
    skip "snakemake --profile slurm: $why"
else
    # 2a. the job array and the dependent merge, in a folder of the example.
    d=$work/slurm-array
    mkdir -p "$d"
    cp "$repo/examples/input.txt" "$repo/examples/param.txt" "$d/"
    if (cd "$d" && PARENTAGE=$bin SBATCH_SHARD="--cpus-per-task=1 --mem=500" \
            SBATCH_MERGE="--mem=200" "$repo/workflow/slurm/submit.sh" "$shards") >"$d/submit.log" 2>&1; then
        merge=$(sed -n 's/.*merge: job \([0-9]*\).*/\1/p' "$d/submit.log")
        state=$(wait_job "$merge")
        if [ "$state" = COMPLETED ]; then
            same "$d" "Slurm job array of $shards shards and its merge"
        else
            echo "  the merge job ended as '$state'"
            for f in "$d"/submit.log "$d"/parentage-*.log; do show "$f"; done
            ko "Slurm job array of $shards shards and its merge"
        fi
    else
        show "$d/submit.log"
        ko "Slurm job array of $shards shards and its merge"
    fi

    # 2a''. With the assignments, the pedigree and the report: the
    # simulation job first, the array once it has succeeded, then the merge.
    d=$work/slurm-decided
    mkdir -p "$d"
    cp "$repo/examples/input.txt" "$repo/examples/param.txt" "$d/"
    what="Slurm simulation, job array and merge with assignments"
    if (cd "$d" && PARENTAGE=$bin SBATCH_SIMULATE="--cpus-per-task=1 --mem=500" \
            SBATCH_SHARD="--cpus-per-task=1 --mem=500" SBATCH_MERGE="--mem=200" \
            "$repo/workflow/slurm/submit.sh" "$shards" "${decide[@]}") >"$d/submit.log" 2>&1 &&
        grep -q "^simulation: job" "$d/submit.log"; then
        merge=$(sed -n 's/.*merge: job \([0-9]*\).*/\1/p' "$d/submit.log")
        state=$(wait_job "$merge")
        if [ "$state" = COMPLETED ]; then
            same_decided "$d" "$what"
        else
            echo "  the merge job ended as '$state'"
            for f in "$d"/submit.log "$d"/parentage-*.log; do show "$f"; done
            ko "$what"
        fi
    else
        show "$d/submit.log"
        ko "$what"
    fi

    # 2a'. A shard that fails (its pair file cannot be made): the merge
    # still runs after the array, names that shard and fails.
    d=$work/slurm-array-failing
    mkdir -p "$d/pair.2.txt"
    cp "$repo/examples/input.txt" "$repo/examples/param.txt" "$d/"
    if (cd "$d" && PARENTAGE=$bin SBATCH_SHARD="--cpus-per-task=1 --mem=500" \
            SBATCH_MERGE="--mem=200" "$repo/workflow/slurm/submit.sh" "$shards") >"$d/submit.log" 2>&1; then
        merge=$(sed -n 's/.*merge: job \([0-9]*\).*/\1/p' "$d/submit.log")
        state=$(wait_job "$merge")
        if [ "$state" = FAILED ] && grep -q "^Shard 2 of $shards cannot be merged" "$d"/parentage-merge-*.log &&
            ! grep -q "^Shard [13] of" "$d"/parentage-merge-*.log && [ ! -e "$d/pair.txt" ]; then
            ok "Slurm job array with a failing shard: the merge names it and fails"
        else
            echo "  the merge job ended as '$state'"
            for f in "$d"/submit.log "$d"/parentage-*.log; do show "$f"; done
            ko "Slurm job array with a failing shard: the merge names it and fails"
        fi
    else
        show "$d/submit.log"
        ko "Slurm job array with a failing shard: the merge names it and fails"
    fi

    # 2b. Snakemake through the Slurm profile (it polls the cluster every
    # second here, not every half minute).
    d=$work/snakemake-slurm
    mkdir -p "$d"
    if ! command -v snakemake >/dev/null; then
        skip "snakemake --profile slurm: snakemake is not installed (Debian: snakemake)"
    elif USER=${USER:-$(id -un)} timeout 900 snakemake --directory "$d" \
            --profile "$repo/workflow/profiles/slurm" --max-status-checks-per-second 1 \
            "${smk_args[@]}" mem_mb=500 threads=1 >"$d/snakemake.log" 2>&1; then
        same "$d/results" "snakemake --profile slurm, $shards shards"
    else
        show "$d/snakemake.log"
        ko "snakemake --profile slurm, $shards shards"
    fi
fi
stop

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]
