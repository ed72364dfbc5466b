#!/usr/bin/env python3
"""Simulates a population for the benchmarks: input.txt and param.txt.

    python3 bench/simulate.py OUTDIR [--individuals N] [--loci L]
        [--alleles A] [--alleles-max B] [--cohorts C] [--snp] [--sampling S]
        [--error E] [--missing M] [--max-incomp K] [--max-missing V]
        [--age-dif Y] [--cal-prob 0|1] [--seed X]

The population lives in overlapping cohorts 0 .. C-1, cohort c born in year
2000 + c. Every individual of cohort c > 0 has a mother and a father taken
from the earlier cohorts (breeding from one cohort of age on, up to six, and
only while alive), transmitting one allele each per locus. The whole
population is simulated, then a share S of it is written (the sampled part),
so some parents of the written individuals are not in the table. Allele
calls carry an error rate E and a missing rate M (whole loci fail).

param.txt sets the table layout, age_dif_F = age_dif_M = 1 (a parent is born
in an earlier cohort; --age-dif sets both), age_dif2_F = 0 (a mother is alive
at the birth), age_dif2_M = -1 (a father may die the year before), a small
max_incomp, max_missing large enough to keep nearly every row (or
--max-missing), and the sampling and error rates of the simulation, so that
a run does the work of a real study.

With one cohort nobody can be anybody's parent by dates: every date test
fails at once and the run is close to loading the table alone.

Microsatellite-like loci have A alleles of sizes 100 + 2 i with uneven
frequencies (with --alleles-max B, each locus draws its count from A to B); SNP-like loci (--snp) have the alleles 1 and 2 with a minor
allele frequency of 0.05 to 0.5.

Python 3 standard library only; the output depends only on the options.
"""

import argparse
import math
import os
import random

BASE_YEAR = 2000
MAX_BREEDING_AGE = 6


def allele_table(rng, n_loci, n_alleles, max_alleles, snp):
    """Per locus: (allele values, cumulative weights)."""
    loci = []
    for _ in range(n_loci):
        if snp:
            maf = rng.uniform(0.05, 0.5)
            values, weights = [1, 2], [1.0 - maf, maf]
        else:
            if max_alleles is not None:
                n_alleles = rng.randint(min(n_alleles, max_alleles), max(n_alleles, max_alleles))
            values = [100 + 2 * a for a in range(n_alleles)]
            mid = (n_alleles - 1) / 2.0
            weights = [(rng.gammavariate(0.8, 1.0) + 0.1) / (1.0 + 0.3 * abs(a - mid))
                       for a in range(n_alleles)]
        total = sum(weights)
        cum, acc = [], 0.0
        for w in weights:
            acc += w / total
            cum.append(acc)
        cum[-1] = 1.0
        loci.append((values, cum))
    return loci


def lifespan(rng):
    """Cohorts lived: 0 (dies in its birth year) up to a dozen."""
    years = 0
    while rng.random() < 0.75 and years < 12:
        years += 1
    return years


def sparse_positions(rng, n, p):
    """Increasing positions in range(n), each taken with probability p."""
    if p <= 0.0:
        return
    if p >= 1.0:
        yield from range(n)
        return
    log_q = math.log(1.0 - p)
    pos = -1
    while True:
        pos += 1 + int(math.log(1.0 - rng.random()) / log_q)
        if pos >= n:
            return
        yield pos


def pedigree(rng, n_total, cohorts):
    """Sex, birth cohort, death cohort, mother and father of everyone."""
    per_cohort = [n_total // cohorts + (1 if c < n_total % cohorts else 0)
                  for c in range(cohorts)]
    sex, birth, death, mother, father = [], [], [], [], []
    for i in range(per_cohort[0]):
        sex.append("F" if i % 2 == 0 else "M")
        birth.append(0)
        death.append(lifespan(rng) + 1 if cohorts > 1 else -1)
        mother.append(-1)
        father.append(-1)
    for c in range(1, cohorts):
        lo = max(0, c - MAX_BREEDING_AGE)
        females = [i for i in range(len(sex)) if sex[i] == "F" and lo <= birth[i] <= c - 1
                 and death[i] >= c]
        males = [i for i in range(len(sex)) if sex[i] == "M" and lo <= birth[i] <= c - 1
                 and death[i] >= max(c - 1, birth[i] + 1)]
        if not females:
            females = [i for i in range(len(sex)) if sex[i] == "F" and birth[i] < c]
        if not males:
            males = [i for i in range(len(sex)) if sex[i] == "M" and birth[i] < c]
        # Males differ in mating success.
        male_w = [rng.lognormvariate(0.0, 0.7) for _ in males]
        fathers = rng.choices(males, male_w, k=per_cohort[c])
        for k in range(per_cohort[c]):
            sex.append(rng.choice("FM"))
            birth.append(c)
            death.append(c + lifespan(rng))
            mother.append(rng.choice(females))
            father.append(fathers[k])
    return sex, birth, death, mother, father


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--individuals", type=int, default=2000,
                    help="rows of the table (the sampled individuals)")
    ap.add_argument("--loci", type=int, default=20)
    ap.add_argument("--alleles", type=int, default=10,
                    help="alleles per microsatellite locus")
    ap.add_argument("--alleles-max", type=int, default=None,
                    help="if given, each locus has --alleles to this many alleles")
    ap.add_argument("--cohorts", type=int, default=10)
    ap.add_argument("--snp", action="store_true", help="SNP-like loci (alleles 1 and 2)")
    ap.add_argument("--sampling", type=float, default=0.8)
    ap.add_argument("--error", type=float, default=0.01, help="per allele call")
    ap.add_argument("--missing", type=float, default=0.02, help="per locus call")
    ap.add_argument("--max-incomp", type=int, default=None,
                    help="default 2 for microsatellites, 3 for SNPs")
    ap.add_argument("--max-missing", type=int, default=None,
                    help="default 20%% of the allele values, at least 4")
    ap.add_argument("--age-dif", type=int, default=1, help="age_dif_F and age_dif_M")
    ap.add_argument("--cal-prob", type=int, default=1)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    n_loci, snp = args.loci, args.snp
    cohorts = max(1, args.cohorts)
    loci = allele_table(rng, n_loci, args.alleles, args.alleles_max, snp)
    sampling = args.sampling if cohorts > 1 else 1.0
    n_total = max(args.individuals, int(round(args.individuals / sampling)))
    sex, birth, death, mother, father = pedigree(rng, n_total, cohorts)
    n_all = len(sex)
    founders = sum(1 for m in mother if m < 0)
    rows = sorted(rng.sample(range(n_all), min(args.individuals, n_all)))
    n_rows = len(rows)

    # Genotypes, one locus at a time: the founders draw from the allele
    # frequencies, the others inherit one allele from each parent. Only the
    # text of the sampled rows is kept, as one column of shared strings per
    # locus.
    columns = []
    for values, cum in loci:
        a = rng.choices(values, cum_weights=cum, k=n_all)
        b = rng.choices(values, cum_weights=cum, k=n_all)
        rnd = rng.random
        for i in range(founders, n_all):
            m, f = mother[i], father[i]
            a[i] = a[m] if rnd() < 0.5 else b[m]
            b[i] = a[f] if rnd() < 0.5 else b[f]
        sa = [a[i] for i in rows]
        sb = [b[i] for i in rows]
        for p in sparse_positions(rng, 2 * n_rows, args.error):
            if p % 2 == 0:
                sa[p // 2] = rng.choice(values)
            else:
                sb[p // 2] = rng.choice(values)
        text = {}
        for x in values:
            for y in values:
                text[(x, y)] = "%d\t%d" % (x, y)
        col = list(map(text.__getitem__, zip(sa, sb)))
        for p in sparse_positions(rng, n_rows, args.missing):
            col[p] = "?\t?"
        columns.append(col)

    last_cohort = cohorts - 1
    max_incomp = args.max_incomp if args.max_incomp is not None else (3 if snp else 2)
    max_missing = (args.max_missing if args.max_missing is not None
                   else max(4, 2 * n_loci // 10))
    os.makedirs(args.outdir, exist_ok=True)
    header = ["id", "sex", "birth", "death"]
    for k in range(n_loci):
        header += ["L%da" % (k + 1), "L%db" % (k + 1)]
    with open(os.path.join(args.outdir, "input.txt"), "w", newline="\n") as out:
        out.write("\t".join(header) + "\n")
        lines = []
        for r, cells in zip(rows, zip(*columns)):
            d = death[r]
            death_text = (str(BASE_YEAR + d) if 0 <= d < last_cohort and rng.random() < 0.5
                          else "?")
            s = sex[r] if cohorts == 1 or rng.random() > 0.03 else "?"
            lines.append("I%07d\t%s\t%d\t%s\t%s" % (r + 1, s, BASE_YEAR + birth[r], death_text,
                                                    "\t".join(cells)))
            if len(lines) >= 4096:
                out.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            out.write("\n".join(lines) + "\n")

    param = f"""Simulated population: {n_rows} individuals, {n_loci} {"SNP" if snp else "microsatellite"} loci, {cohorts} cohorts.
#input=input.txt
#nb_loci={n_loci}
#pop_size={n_rows}
#header=1
#separator=tab
#sexe_col=2
#birth_col=3
#death_col=4
#mother_col=0
#father_col=0
#nb_other_col=0
#age_dif_F={args.age_dif}
#age_dif_M={args.age_dif}
#age_dif2_F=0
#age_dif2_M=-1
#max_incomp={max_incomp}
#max_missing={max_missing}
#cal_prob={args.cal_prob}
#sampling_rate={sampling}
#error_rate={args.error}
#silence=1
"""
    with open(os.path.join(args.outdir, "param.txt"), "w", newline="\n") as out:
        out.write(param)


if __name__ == "__main__":
    main()
