#!/usr/bin/env python3
"""Writes the bundled example: input.txt and param.txt beside this script.

The example is a small red deer population followed from 2012 to 2021.
Founders born 2006-2011 breed from 2012 on; every year from 2012 to 2020 a
cohort of calves is born to the hinds and stags alive at the time. About 80 %
of the animals were sampled (the others are parents that appear in nobody's
row), and every sampled animal was typed at 12 microsatellite loci.

What the data hold, as in a real field study:
  - sex unknown ("?") for some calves that were sampled but never sexed;
  - birth year unknown for some founders, death year recorded for some of the
    animals that died (found carcasses), "?" for the others and the living;
  - a declared mother for a few calves seen suckling; one of these hinds was
    never sampled, so her identifier matches no row;
  - genotyping errors (about 1 % of the allele calls, mostly a one-repeat
    slip), failed loci ("?" for both alleles, about 2 % of the calls) and a
    few poor samples with many failed loci (they are left out by max_missing).

Python 3 standard library only. The seed is fixed: every run writes the same
two files.

    python3 examples/make_example.py
"""

import os
import random

SEED = 20120601
FIRST_FOUNDER_YEAR, LAST_FOUNDER_YEAR = 2006, 2011
FIRST_COHORT, LAST_COHORT = 2012, 2020
STUDY_END = 2021  # deaths after this year are not known
N_FOUNDERS = 64
N_LOCI = 12
SAMPLING = 0.8  # share of the animals that were sampled
ERROR_RATE = 0.01  # per allele call
LOCUS_FAIL = 0.02  # per locus call (both alleles "?")
AGE_FIRST_CALF = 2  # hinds calve from 2 years of age
AGE_FIRST_RUT = 3  # stags sire calves born from their 3rd year on (rut in the autumn before)

HERE = os.path.dirname(os.path.abspath(__file__))


def make_loci(rng):
    """12 microsatellites: a repeat unit, a run of allele sizes, frequencies."""
    loci = []
    for k in range(N_LOCI):
        unit = rng.choice((2, 2, 2, 4))
        n_alleles = rng.randint(6, 15)
        span = unit * (n_alleles - 1)
        start = rng.randrange(120, 260 - span + 1, 2)
        sizes = [start + unit * a for a in range(n_alleles)]
        # Uneven frequencies: a few common alleles near the middle of the
        # range, rare ones at its ends.
        mid = (n_alleles - 1) / 2.0
        weights = []
        for a in range(n_alleles):
            w = rng.gammavariate(0.8, 1.0) + 0.12
            w *= 1.0 / (1.0 + 0.35 * abs(a - mid))
            weights.append(w)
        total = sum(weights)
        loci.append({"name": "Ce%02d" % (k + 1), "unit": unit, "sizes": sizes,
                     "freqs": [w / total for w in weights]})
    return loci


class Deer:
    def __init__(self, ident, sex, birth, mother=None, father=None):
        self.ident = ident
        self.sex = sex
        self.birth = birth
        self.mother = mother
        self.father = father
        self.death = None  # year of death, None while alive
        self.genotype = []  # true genotype: one (a, b) per locus
        self.dominance = 1.0  # stags: share of the rut won


def lifespan(rng, sex):
    """Years lived: high calf mortality, then a constant adult survival."""
    if rng.random() < 0.25:
        return 0
    survival = 0.86 if sex == "F" else 0.80
    years = 1
    while rng.random() < survival and years < 18:
        years += 1
    return years


def simulate(rng, loci):
    animals = []
    # Founders: adults alive when the study starts.
    for n in range(N_FOUNDERS):
        year = rng.randint(FIRST_FOUNDER_YEAR, LAST_FOUNDER_YEAR)
        sex = "F" if n % 7 < 4 else "M"  # more hinds than stags
        d = Deer("", sex, year)
        # A founder was alive in 2011; its death comes later.
        d.death = max(FIRST_COHORT, year + lifespan(rng, sex) + 2)
        d.genotype = [tuple(rng.choices(l["sizes"], l["freqs"], k=2)) for l in loci]
        d.dominance = rng.lognormvariate(0.0, 0.9)
        animals.append(d)
    for year in range(FIRST_COHORT, LAST_COHORT + 1):
        hinds = [a for a in animals if a.sex == "F" and a.birth <= year - AGE_FIRST_CALF
                 and a.death >= year]
        # Stags that held a harem in the rut of the autumn before; a stag
        # may die between the rut and the calving.
        stags = [a for a in animals if a.sex == "M" and a.birth <= year - AGE_FIRST_RUT
                 and a.death >= year - 1 and a.death - a.birth >= AGE_FIRST_RUT]
        n_calves = min(len(hinds), int(0.65 * len(hinds) + 0.5), 34)
        mothers = rng.sample(hinds, n_calves)
        for mother in mothers:
            father = rng.choices(stags, [s.dominance for s in stags], k=1)[0]
            sex = rng.choice("FM")
            calf = Deer("", sex, year, mother, father)
            calf.genotype = [(rng.choice(mother.genotype[k]), rng.choice(father.genotype[k]))
                             for k in range(N_LOCI)]
            calf.death = year + lifespan(rng, sex)
            calf.dominance = rng.lognormvariate(0.0, 0.9)
            animals.append(calf)
    # Identifiers: RD, two digits of the birth year, a running number.
    per_year = {}
    for a in animals:
        per_year[a.birth] = per_year.get(a.birth, 0) + 1
        a.ident = "RD%02d%02d" % (a.birth % 100, per_year[a.birth])
    return animals


def observed_genotype(rng, deer, loci, poor):
    """Allele calls of one sample: errors, failed loci, poor DNA."""
    calls = []
    fail = 0.45 if poor else LOCUS_FAIL
    for k, locus in enumerate(loci):
        if rng.random() < fail:
            calls += ["?", "?"]
            continue
        pair = []
        for allele in deer.genotype[k]:
            if rng.random() < ERROR_RATE:
                sizes = locus["sizes"]
                i = sizes.index(allele)
                if rng.random() < 0.7:  # a one-repeat slip
                    i = min(len(sizes) - 1, max(0, i + rng.choice((-1, 1))))
                else:  # any other allele
                    i = rng.randrange(len(sizes))
                allele = sizes[i]
            pair.append(allele)
        pair.sort()
        calls += [str(pair[0]), str(pair[1])]
    return calls


def main():
    rng = random.Random(SEED)
    loci = make_loci(rng)
    animals = simulate(rng, loci)
    sampled = [a for a in animals if rng.random() < SAMPLING]
    sampled_ids = {a.ident for a in sampled}

    poor = set(rng.sample([a.ident for a in sampled], 4))
    unsexed = {a.ident for a in sampled
               if a.birth >= FIRST_COHORT and rng.random() < 0.07}
    unknown_birth = {a.ident for a in sampled
                     if a.birth < FIRST_COHORT and rng.random() < 0.3}
    # Declared mothers: calves seen suckling. Most hinds were sampled; the
    # last declared one below is a hind that was not.
    with_mother = [a for a in sampled if a.mother is not None and a.mother.ident in sampled_ids
                   and a.ident not in poor]
    declared = {a.ident: a.mother.ident for a in rng.sample(with_mother, 9)}
    unsampled_mother = [a for a in sampled if a.mother is not None
                        and a.mother.ident not in sampled_ids]
    if unsampled_mother:
        a = unsampled_mother[0]
        declared[a.ident] = a.mother.ident

    header = ["id", "sex", "birth", "death", "mother"]
    for l in loci:
        header += [l["name"] + "a", l["name"] + "b"]
    rows = ["\t".join(header)]
    for a in sorted(sampled, key=lambda x: x.ident):
        sex = "?" if a.ident in unsexed else a.sex
        birth = "?" if a.ident in unknown_birth else str(a.birth)
        if a.death is not None and a.death <= STUDY_END and rng.random() < 0.6:
            death = str(a.death)
        else:
            death = "?"
        # Undeclared mothers are written "?" by some field teams, left empty
        # by others.
        mother = declared.get(a.ident, "?" if rng.random() < 0.7 else "")
        calls = observed_genotype(rng, a, loci, a.ident in poor)
        rows.append("\t".join([a.ident, sex, birth, death, mother] + calls))

    with open(os.path.join(HERE, "input.txt"), "w", newline="\n") as f:
        f.write("\n".join(rows) + "\n")

    n_rows = len(rows) - 1
    param = f"""Parameters of the red deer example (see make_example.py).
Each entry starts with a hash sign followed by keyword=value; everything else
in this file is comment.

Files
#input=input.txt
#pair=pair.txt
#without=without.txt
#mother=mother.txt
#father=father.txt
#missing_data=?

Table layout: a header line, TAB separated; id in column 1, then sex, birth,
death and declared mother; no father column, no other columns; then two
columns per locus.
#header=1
#separator=tab
#nb_loci={N_LOCI}
#pop_size={n_rows}
#sexe_col=2
#birth_col=3
#death_col=4
#mother_col=5
#father_col=0
#nb_other_col=0

Dates are years. A hind calves from 2 years of age and must be alive at the
birth; a stag sires from 3 years of age and may die between the autumn rut
and the calving, one year at most before the birth.
#age_dif_F=2
#age_dif2_F=0
#age_dif_M=3
#age_dif2_M=-1

Exclusion: at most 2 incompatible loci for a parent or a parent pair (one
genotyping error in either animal can make one locus incompatible); samples
with more than 4 missing allele calls (2 failed loci) are left out.
#max_incomp=2
#max_missing=4

Likelihoods: about 80 percent of the possible parents were sampled, about 1
percent of the allele calls are wrong.
#cal_prob=1
#sampling_rate=0.8
#error_rate=0.01
#silence=0
"""
    with open(os.path.join(HERE, "param.txt"), "w", newline="\n") as f:
        f.write(param)


if __name__ == "__main__":
    main()
