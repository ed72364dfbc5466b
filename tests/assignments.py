"""The decisions against known pedigrees.

    assignments.py PARENTAGE WORKDIR

On simulated populations (tests/pedigree.py: about 1,700 individuals in
overlapping generations of a polygynous species, 1% genotyping error, 2% of
the loci missing, 5% of the sexes unknown) the run's published parents are
held to the truth, per parent: the share of false ones at the strict level,
the share of the true parents in the table published at the strict level
(recovery), the share of false ones at the relaxed level alone, and for
each kind of decision (mother, father, pair) the false share the simulation
states for a level against the one measured. The cells: 15 microsatellites
and SNPs with every parent, 80% and 50% of them in the table, a table with
every sex unknown, and founders with every other parent sampled at
sampling_rate=1 (whose parents the simulation must still leave out). The
microsatellite cells pool three pedigrees: one unsampled parent of a
hundred offspring can make a single pedigree's measured share a point or two
above what the simulation states, and the levels promise the rate expected
over populations like the table's. One cell is run on 1 and 2 threads:
every file the same.

Each cell's bounds are what its markers can tell: a strict level that keeps
its promise everywhere, and the recovery of the SNP panels; see the README
for the measured values.
"""

import csv
import os
import resource
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pedigree import pedigree, param_text, write_table  # noqa: E402

# name: loci, alleles, share sampled, share of unknown sexes, missing loci,
# max_incomp, least strict recovery, pedigree seeds (the SNP cells keep one:
# at max_incomp=10 other pedigrees' rarer alleles let so many candidates
# through that the pair file passes the cap)
MSAT = (11, 12, 13)
CELLS = {
    "msat15_all": (15, 10, 1.0, 0.05, 0.02, 3, 0.90, MSAT),
    "msat15_80": (15, 10, 0.8, 0.05, 0.02, 3, 0.55, MSAT),
    "msat15_50": (15, 10, 0.5, 0.05, 0.02, 3, 0.05, MSAT),
    "snp100_all": (100, 2, 1.0, 0.05, 0.02, 10, 0.95, (11,)),
    "snp100_80": (100, 2, 0.8, 0.05, 0.02, 10, 0.72, (11,)),
    "snp300_50": (300, 2, 0.5, 0.05, 0.02, 10, 0.92, (11,)),
    "sexes_unknown": (100, 2, 1.0, 1.0, 0.02, 6, 0.95, (11,)),
    "founders": (100, 2, 1.0, 0.0, 0.0, 10, 0.95, (11,)),
}
ORDER = {"NA": 0, "none": 0, "relaxed": 1, "strict": 2}


def capped():
    """No file of a run (nor of this script) may pass 256 MB."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 20, 256 << 20))


def run(binary, folder, threads):
    p = subprocess.run([binary, "-C", folder, "-t", str(threads), "--no-progress",
                        "--no-summary"], capture_output=True, text=True, timeout=600)
    if p.returncode != 0:
        sys.exit("run failed in %s: %s" % (folder, p.stderr))
    return p.stderr


def published_level(x, role):
    """The level of the parent published in `role`: the best of the decisions
    that name it."""
    named = x[role]
    levels = [x[k + "_confidence"] for k, col in
              (("mother", "best_mother"), ("father", "best_father"), ("pair", "pair_mother"),
               ("pair", "pair_father")) if x[col] == named]
    return max(levels, key=lambda c: ORDER.get(c, 0)) if levels else "none"


def measure(table, truth, sexes, m, decisions):
    """Per parent and per decision, the counts the bounds are checked on,
    added to `m` and `decisions`."""

    def right(x, t, parents):
        return x == t or (sexes.get(x) == "U" and x in parents)

    for x in table:
        tm, tf = truth[x["offspring"]]
        for role, t in (("mother", tm), ("father", tf)):
            if t in sexes:
                m["true_in_table"] += 1
            if x[role] == "NA":
                continue
            level = published_level(x, role)
            ok = right(x[role], t, (tm, tf))
            m[level] += 1
            m[level + "_false"] += not ok
            m["strict_right"] += level == "strict" and ok
        for kind in ("mother", "father", "pair"):
            level = x[kind + "_confidence"]
            if level not in ("strict", "relaxed"):
                continue
            d = decisions.setdefault((kind, level), {"n": 0, "false": 0, "stated": 0.0})
            d["n"] += 1
            d["stated"] += float(x[kind + "_expected_fdr"])
            if kind == "pair":
                pm, pf = x["pair_mother"], x["pair_father"]
                ok = (pm, pf) == (tm, tf) or (sexes.get(pm) == "U" and sexes.get(pf) == "U"
                                              and (pf, pm) == (tm, tf))
            else:
                ok = right(x["best_" + kind], tm if kind == "mother" else tf, (tm, tf))
            d["false"] += not ok


def check_pedigree(folder, n_rows, failures):
    """The pedigree: every individual, parents first."""
    with open(os.path.join(folder, "pedigree.tsv")) as f:
        ped = list(csv.DictReader(f, delimiter="\t"))
    seen = set()
    for r in ped:
        if any(p != "NA" and p not in seen for p in (r["dam"], r["sire"])):
            failures.append("pedigree: a parent of %s after it" % r["id"])
            break
        seen.add(r["id"])
    if len(ped) != n_rows:
        failures.append("pedigree: %d rows for %d individuals" % (len(ped), n_rows))


def run_pedigree(binary, work, name, cell, seed, threads):
    """One pedigree of a cell, run: its folder, its rows and truth, and the
    run's standard error."""
    loci, alleles, sampled, unknown, missing, max_incomp = cell[:6]
    rows, truth = pedigree(seed=seed, n_loci=loci, n_alleles=alleles, sampled=sampled,
                           unknown_sex=unknown, missing=missing, n_generations=5)
    folder = os.path.join(work, "%s-p%d-t%d" % (name, seed, threads))
    os.makedirs(folder, exist_ok=True)
    write_table(os.path.join(folder, "input.txt"), rows)
    with open(os.path.join(folder, "param.txt"), "w") as f:
        f.write(param_text(len(rows), loci, sampled, 0.01,
                           "#assignments=assignments.tsv\n#pedigree=pedigree.tsv\n",
                           max_missing=max(4, loci * 2 // 5), max_incomp=max_incomp))
    return folder, rows, truth, run(binary, folder, threads)


def check_cell(name, cell, runs):
    """A cell's pooled counts against its bounds, from its pedigrees' runs."""
    least_recovery = cell[6]
    m = {"true_in_table": 0, "strict": 0, "strict_false": 0, "relaxed": 0, "relaxed_false": 0,
         "strict_right": 0}
    decisions = {}
    failures = []
    for folder, rows, truth, _ in runs:
        with open(os.path.join(folder, "assignments.tsv")) as f:
            table = list(csv.DictReader(f, delimiter="\t"))
        measure(table, truth, {r["id"]: r["sex"] for r in rows}, m, decisions)
        check_pedigree(folder, len(table), failures)
    strict_false = m["strict_false"] / m["strict"] if m["strict"] else 0.0
    relaxed_false = m["relaxed_false"] / m["relaxed"] if m["relaxed"] else 0.0
    recovery = m["strict_right"] / m["true_in_table"] if m["true_in_table"] else 1.0
    print("%-13s strict %5d false %.2f%% recovery %.3f | relaxed %4d false %.2f%%"
          % (name, m["strict"], 100 * strict_false, recovery, m["relaxed"], 100 * relaxed_false))
    if strict_false > 0.015:
        failures.append("more than 1.5% of the strict parents are false")
    # Parents published at the relaxed level alone are the leftovers of the
    # decisions that reach strict: a few false ones weigh heavily there.
    if m["relaxed"] >= 50 and relaxed_false > 0.08:
        failures.append("more than 8% of the relaxed parents are false")
    if recovery < least_recovery:
        failures.append("strict recovery %.3f below %.2f" % (recovery, least_recovery))
    for (kind, level), d in sorted(decisions.items()):
        measured, stated = d["false"] / d["n"], d["stated"] / d["n"]
        print("    %s %s: %d decisions, %.2f%% false, %.2f%% stated"
              % (kind, level, d["n"], 100 * measured, 100 * stated))
        # A level keeps its promise: what it states is never more than a
        # point (two for a band of fewer than 200) below what it does.
        if d["n"] >= 100 and measured > stated + (0.01 if d["n"] >= 200 else 0.02):
            failures.append("%s %s: %.2f%% false, %.2f%% stated"
                            % (kind, level, 100 * measured, 100 * stated))
    if failures:
        print("\n".join(r[3].strip() for r in runs))
    return failures


def main():
    binary, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    capped()  # the runs inherit the cap
    # Every pedigree of every cell on 2 threads, and the first of msat15_80
    # on 1: run side by side (each run on its own threads), checked in order.
    jobs = [(name, cell, seed, 2) for name, cell in CELLS.items() for seed in cell[7]]
    jobs.append(("msat15_80", CELLS["msat15_80"], CELLS["msat15_80"][7][0], 1))
    with ThreadPoolExecutor(max_workers=max(1, len(os.sched_getaffinity(0)) // 2)) as pool:
        done = list(pool.map(lambda j: run_pedigree(binary, work, *j), jobs))
    failed = 0
    for name, cell in CELLS.items():
        runs = [r for j, r in zip(jobs, done) if j[0] == name and j[3] == 2]
        failures = check_cell(name, cell, runs)
        for f in failures:
            print("  FAILED %s: %s" % (name, f))
        failed += bool(failures)
    # The same files on one thread.
    one, two = done[-1][0], done[[j[0] for j in jobs].index("msat15_80")][0]
    for n in ("assignments.tsv", "rates.tsv", "pair.txt", "pedigree.tsv"):
        with open(os.path.join(one, n), "rb") as a, open(os.path.join(two, n), "rb") as b:
            if a.read() != b.read():
                print("  FAILED: %s differs between 1 and 2 threads" % n)
                failed += 1
    print("%d passed, %d failed" % (len(CELLS) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
