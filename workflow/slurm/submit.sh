#!/usr/bin/env bash
# Submits a parentage run as N shards in one Slurm job array, and its merge
# as a job that starts once every shard has ended: it names any shard that
# failed, and fails itself then. Run it in the folder
# that holds param.txt and the input table (the jobs run there):
#   workflow/slurm/submit.sh N [parentage option]...
# e.g. workflow/slurm/submit.sh 20 -p season2025.txt --assignments a.tsv --report r.html
# The options are given to every job (settings only: -p, --set, --out,
# --loci, --assignments, --pedigree, --report, ...). When the options or
# the parameter file ask for the assignments, the pedigree or the report,
# `parentage simulate` with the same options is a job of its own first
# (simulate.sbatch), and the shards start once it has succeeded; set
# SIMULATE=1 or SIMULATE=0 to decide instead. Extra sbatch options go in
# SBATCH_SIMULATE, SBATCH_SHARD and SBATCH_MERGE (e.g.
# SBATCH_SHARD="--partition=long --mem=8G"); PARENTAGE names the program
# when it is not on PATH. Prints the job ids.
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: submit.sh N [parentage option]..." >&2
    exit 2
fi
n=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

# Does the run decide parents (the assignments, the pedigree, the report)?
# The options name them, or the parameter file does (-p FILE, else
# param.txt).
decides() {
    local param=param.txt a prev=""
    for a in "$@"; do
        case "$a" in
        --assignments | --pedigree | --report | --assignments=* | --pedigree=* | --report=*) return 0 ;;
        assignments=?* | pedigree=?* | report=?*) [ "$prev" = --set ] && return 0 ;;
        esac
        { [ "$prev" = -p ] || [ "$prev" = --param ]; } && param=$a
        prev=$a
    done
    [ -f "$param" ] && grep -Eq '#[[:space:]]*(assignments|pedigree|report)[[:space:]]*=[[:space:]]*[^[:space:]#]' "$param"
}
simulate=${SIMULATE:-}
if [ -z "$simulate" ]; then
    if decides "$@"; then simulate=1; else simulate=0; fi
fi

after=""
if [ "$simulate" = 1 ]; then
    # shellcheck disable=SC2086
    sim=$(sbatch --parsable ${SBATCH_SIMULATE:-} "$here/simulate.sbatch" "$@")
    sim=${sim%%;*}
    after="--dependency=afterok:$sim --kill-on-invalid-dep=yes"
fi
# shellcheck disable=SC2086  # the extra options are words
array=$(sbatch --parsable ${SBATCH_SHARD:-} $after --array=1-"$n" "$here/shard.sbatch" "$n" "$@")
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable ${SBATCH_MERGE:-} --dependency=afterany:"$array" \
    "$here/merge.sbatch" "$n" "$@")
merge=${merge%%;*}
[ "$simulate" = 1 ] && echo "simulation: job $sim; the shards start once it has succeeded"
echo "shards: job $array (tasks 1-$n); merge: job $merge, once they have all ended"
