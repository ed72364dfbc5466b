#!/usr/bin/env bash
# Submits a parentage run as N shards in one Slurm job array, and its merge
# as a job that starts once every shard has ended: it names any shard that
# failed, and fails itself then. Run it in the folder
# that holds param.txt and the input table (the jobs run there):
#   workflow/slurm/submit.sh N [parentage option]...
# e.g. workflow/slurm/submit.sh 20 -p season2025.txt
# The options are given to every shard and to the merge (settings only:
# -p, --set, --loci). Extra sbatch options go in SBATCH_SHARD and
# SBATCH_MERGE (e.g. SBATCH_SHARD="--partition=long --mem=8G"); PARENTAGE
# names the program when it is not on PATH. Prints the two job ids.
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: submit.sh N [parentage option]..." >&2
    exit 2
fi
n=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2086  # the extra options are words
array=$(sbatch --parsable ${SBATCH_SHARD:-} --array=1-"$n" "$here/shard.sbatch" "$n" "$@")
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable ${SBATCH_MERGE:-} --dependency=afterany:"$array" \
    "$here/merge.sbatch" "$n" "$@")
merge=${merge%%;*}
echo "shards: job $array (tasks 1-$n); merge: job $merge, once they have all ended"
