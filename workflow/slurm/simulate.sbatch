#!/usr/bin/env bash
# The simulation of confidence levels of a parentage run, once, before its
# shards: writes the thresholds (rates.tsv) and the levels beside them
# (rates.tsv.levels), which every shard of a run with the assignments, the
# report or the pedigree reads. submit.sh submits it first when the run
# asks for one of those; by hand:
#   sbatch simulate.sbatch [parentage option]...
# then the shard array with --dependency=afterok:THIS_JOB.
#SBATCH --job-name=parentage-simulate
#SBATCH --cpus-per-task=4
#SBATCH --mem=2G
#SBATCH --time=01:00:00
#SBATCH --output=parentage-simulate-%j.log
set -euo pipefail
exec "${PARENTAGE:-parentage}" simulate --threads "${SLURM_CPUS_PER_TASK:-1}" "$@"
