#!/usr/bin/env bash
# One shard of a parentage run, as a task of a Slurm job array: task K of
# --array=1-N scores block K of N of the offspring against the whole
# population and writes pair.K.txt, ... and pair.K.txt.done in the folder it
# was submitted from. submit.sh submits it with the merge; by hand:
#   sbatch --array=1-N shard.sbatch N [parentage option]...
# Give each task what one shard needs (README, "Running on a cluster"):
#SBATCH --job-name=parentage-shard
#SBATCH --cpus-per-task=4
#SBATCH --mem=2G
#SBATCH --time=01:00:00
#SBATCH --output=parentage-shard-%A_%a.log
set -euo pipefail
if [ $# -lt 1 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "usage: sbatch --array=1-N shard.sbatch N [parentage option]..." >&2
    exit 2
fi
n=$1
shift
# PARENTAGE names the program when it is not on PATH.
exec "${PARENTAGE:-parentage}" --shard "$SLURM_ARRAY_TASK_ID/$n" \
    --threads "${SLURM_CPUS_PER_TASK:-1}" -q --summary "$@"
