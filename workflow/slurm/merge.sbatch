#!/usr/bin/env bash
# The merge of the N shards of a parentage run, once every task of the
# shard array has ended (submit.sh makes it depend on the array). It
# names any shard that is missing or failed and then exits non-zero.
#   sbatch --dependency=afterany:ARRAY_JOB merge.sbatch N [parentage option]...
#SBATCH --job-name=parentage-merge
#SBATCH --cpus-per-task=1
#SBATCH --mem=1G
#SBATCH --time=00:30:00
#SBATCH --output=parentage-merge-%j.log
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: sbatch merge.sbatch N [parentage option]..." >&2
    exit 2
fi
n=$1
shift
exec "${PARENTAGE:-parentage}" merge "$n" "$@"
