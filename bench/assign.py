#!/usr/bin/env python3
"""What the assignments cost beside the search.

    python3 bench/assign.py [--binary PATH] [--repeat N] [--threads T] [CASE ...]

On populations simulated by bench/simulate.py (fixed seeds, under
build-bench/assign/), runs one binary (default build/parentage) with the
default search, then with `--assignments` and no simulation, then with
`--assignments` and the default 10,000 simulated offspring, and prints a
Markdown table of the fastest wall time of each and its ratio to the
default search; the four result files must be the same in the three runs.
Every run writes under build-bench/ with each file capped at 1 GB.

    msat10k  10,000 x 50 microsatellites of 5 to 25 alleles, 80% sampled
    snp10k   10,000 x 100 SNPs, 80% sampled
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASES = {
    "msat10k": ["--individuals", "10000", "--loci", "50", "--alleles", "5", "--alleles-max",
                "25", "--sampling", "0.8", "--max-incomp", "3", "--age-dif", "2",
                "--max-missing", "100", "--seed", "7"],
    "snp10k": ["--individuals", "10000", "--loci", "100", "--snp", "--sampling", "0.8",
               "--max-incomp", "3", "--max-missing", "20", "--seed", "8"],
}
RESULTS = ("pair.txt", "mother.txt", "father.txt", "without.txt")


def capped():
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))


def run(binary, folder, extra, threads, repeat):
    best = None
    for _ in range(repeat):
        t = time.monotonic()
        p = subprocess.run([binary, "-q", "-t", str(threads), "--no-progress", "--no-summary"]
                           + extra, cwd=folder, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, preexec_fn=capped)
        w = time.monotonic() - t
        if p.returncode != 0:
            sys.exit("run failed in %s: %s" % (folder, p.stderr.decode()))
        best = w if best is None else min(best, w)
    return best, {n: open(os.path.join(folder, n), "rb").read() for n in RESULTS}


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--binary", default=os.path.join(ROOT, "build", "parentage"))
    a.add_argument("--repeat", type=int, default=3)
    a.add_argument("--threads", type=int, default=2)
    a.add_argument("cases", nargs="*")
    o = a.parse_args()
    binary = os.path.abspath(o.binary)
    print("| case | default | assignments, no simulation | ratio | assignments, 10,000 "
          "simulated | ratio | result files |")
    print("|---|---|---|---|---|---|---|")
    for case in o.cases or list(CASES):
        data = os.path.join(ROOT, "build-bench", "assign", case)
        if not os.path.exists(os.path.join(data, "input.txt")):
            os.makedirs(data, exist_ok=True)
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "simulate.py"), data]
                           + CASES[case], check=True, stdout=subprocess.DEVNULL)
        runs = {}
        for name, extra in (("default", []),
                            ("assign", ["--assignments", "a.tsv", "--simulate", "0"]),
                            ("sim", ["--assignments", "a.tsv"])):
            folder = os.path.join(data, name)
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            for f in ("input.txt", "param.txt"):
                shutil.copy(os.path.join(data, f), folder)
            runs[name] = run(binary, folder, extra, o.threads, o.repeat)
        d = runs["default"][0]
        same = all(runs[k][1] == runs["default"][1] for k in runs)
        print("| %s | %.2f s | %.2f s | %.3f | %.2f s | %.3f | %s |"
              % (case, d, runs["assign"][0], runs["assign"][0] / d, runs["sim"][0],
                 runs["sim"][0] / d, "identical" if same else "DIFFERENT"))


if __name__ == "__main__":
    main()
