#!/usr/bin/env python3
"""The Python module and the R package against the command line, on a SNP
population held in memory as a 0/1/2 matrix.

    python3 bench/bindings.py BUILD [--individuals N] [--snps M] [--threads T]
        [--repeat R] [--no-r] [--assignments]

BUILD is a build folder with the module (-DPARENTAGE_PYTHON=ON): its
`parentage` binary and `python/` package; the R package is taken from
BUILD/r/parentage.Rcheck (bash bindings/R/check.sh BUILD BUILD/parentage
installs it there). The population comes from bench/simulate.py --snp
(max_incomp 10, max_missing 100 as the snp100k case), under
BUILD/bench-bindings/. The command line runs on its input table; Python and
R get the same genotypes as a 0/1/2 int8 (R: integer) matrix and the ids,
sexes and births as a data frame, and only the call of run() is timed. The
figures are the best of R runs of each; the memory is the peak resident
size of the process less what it held before the call (the matrix
included), against the command line's peak. Without --assignments every
run makes only what the settings ask (the bindings' assignments=False).
"""

import argparse
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

PYTHON_CALL = r"""
import resource, sys, time
import numpy as np, pandas as pd
sys.path.insert(0, sys.argv[1])
import parentage
data = sys.argv[2]
g = np.load(data + "/counts.npy")
life = pd.read_csv(data + "/life.tsv", sep="\t")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t = time.monotonic()
r = parentage.run(param=data + "/param.txt", genotypes=g, ids=life["id"], life=life,
                  threads=int(sys.argv[3]), assignments=sys.argv[4] == "1")
elapsed = time.monotonic() - t
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(elapsed, before, after, r.counts["pairs"])
"""

R_CALL = r"""
a <- commandArgs(TRUE)
library(parentage, lib.loc = a[1])
data <- a[2]
life <- read.delim(file.path(data, "life.tsv"), colClasses = c(id = "character"))
g <- matrix(readBin(file.path(data, "counts.i32"), "integer", n = as.numeric(a[4]) * as.numeric(a[5])),
            nrow = as.numeric(a[4]), byrow = TRUE, dimnames = list(life$id, NULL))
invisible(gc())
rss <- function() as.numeric(sub("VmHWM:\\s+(\\d+) kB", "\\1", grep("VmHWM", readLines("/proc/self/status"), value = TRUE)))
before <- rss()
t <- proc.time()[["elapsed"]]
r <- run(param = file.path(data, "param.txt"), genotypes = g, life = life, threads = as.integer(a[3]),
         assignments = a[6] == "1")
cat("RESULT", proc.time()[["elapsed"]] - t, before, rss(), r$counts$pairs, "\n")
"""


def population(work, n, snps):
    data = work / f"snp{n}x{snps}"
    if (data / "counts.npy").exists():
        return data
    data.mkdir(parents=True, exist_ok=True)
    subprocess.run([sys.executable, str(ROOT / "bench/simulate.py"), str(data), "--individuals",
                    str(n), "--loci", str(snps), "--snp", "--max-incomp", "10", "--max-missing",
                    "100", "--sampling", "1", "--seed", "11"], check=True)
    import numpy as np
    import pandas as pd
    t = pd.read_csv(data / "input.txt", sep="\t", na_values=["?"], keep_default_na=False,
                    dtype={"id": str, "sex": str}, low_memory=False)
    alleles = t.iloc[:, 4:].to_numpy(dtype=float)
    a1, a2 = alleles[:, 0::2], alleles[:, 1::2]
    copies = (a1 == 2).astype(np.int8) + (a2 == 2).astype(np.int8)
    counts = np.where(np.isnan(a1) | np.isnan(a2), -9, copies).astype(np.int8)
    np.save(data / "counts.npy", counts)
    counts.astype("<i4").tofile(data / "counts.i32")
    t[["id", "sex", "birth", "death"]].to_csv(data / "life.tsv", sep="\t", index=False,
                                              na_rep="NA")
    return data


# What the command line may write: a run past it fails rather than fill
# the disk; its files are removed after each run.
FILE_CAP = 4 << 30


def cap_files():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_CAP, FILE_CAP))


def cli(binary, data, threads, assignments):
    run = data / "cli"
    run.mkdir(exist_ok=True)
    for f in ("input.txt", "param.txt"):
        if not (run / f).exists():
            os.symlink(data / f, run / f)
    extra = ["--assignments", "assignments.tsv"] if assignments else []
    t = time.monotonic()
    child = subprocess.Popen([str(binary), "-q", "-t", str(threads), *extra], cwd=run,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=cap_files)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.monotonic() - t
    child.returncode = 0
    for f in run.iterdir():
        if f.name not in ("input.txt", "param.txt"):
            f.unlink()
    if status != 0:
        sys.exit(f"the command line failed in {run}")
    return elapsed, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--individuals", type=int, default=100000)
    ap.add_argument("--snps", type=int, default=500)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--no-r", action="store_true")
    ap.add_argument("--assignments", action="store_true",
                    help="the assignments and their simulation in every run")
    a = ap.parse_args()
    build = Path(a.build).resolve()
    work = build / "bench-bindings"
    data = population(work, a.individuals, a.snps)
    py = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    rows = []
    best, cli_peak = min(cli(build / "parentage", data, a.threads, a.assignments)
                         for _ in range(a.repeat))
    rows.append(("command line (table)", best, None, cli_peak))
    times = []
    for _ in range(a.repeat):
        out = subprocess.run([py, "-c", PYTHON_CALL, str(build / "python"), str(data),
                              str(a.threads), "1" if a.assignments else "0"], check=True,
                             capture_output=True, text=True)
        elapsed, before, after, pairs = out.stdout.split()
        times.append((float(elapsed), int(after) - int(before), int(after)))
    e, extra, peak = min(times)
    rows.append(("python run()", e, extra, peak))
    if not a.no_r:
        times = []
        for _ in range(a.repeat):
            out = subprocess.run(["Rscript", "-e", R_CALL, str(build / "r/parentage.Rcheck"),
                                  str(data), str(a.threads), str(a.individuals), str(a.snps),
                                  "1" if a.assignments else "0"],
                                 check=True, capture_output=True, text=True)
            line = [x for x in out.stdout.splitlines() if x.startswith("RESULT")][-1]
            elapsed, before, after, pairs = line.split()[1:]
            times.append((float(elapsed), int(float(after) - float(before)), int(float(after))))
        e, extra, peak = min(times)
        rows.append(("R run()", e, extra, peak))
    print(f"{a.individuals} individuals x {a.snps} SNPs, {a.threads} threads, best of {a.repeat}"
          + (", with the assignments" if a.assignments else ""))
    print(f"{'':24} {'seconds':>8} {'ratio':>6} {'peak MB':>8} {'added MB':>9}")
    for name, e, extra, peak in rows:
        added = "" if extra is None else f"{extra / 1024:9.0f}"
        print(f"{name:24} {e:8.2f} {e / best:6.2f} {peak / 1024:8.0f} {added:>9}")


if __name__ == "__main__":
    main()
