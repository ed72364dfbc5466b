#!/usr/bin/env python3
"""The same run at 1, 2 and 7 threads gives the same bytes.

    python3 tests/threads.py PATH/TO/parentage WORKDIR [--only NAME]

Runs every end-to-end case of tests/cases (its files, its `args` file, its
`stdin` piped in, its `hold_lock` folder lock, as the end-to-end test runs
them) and a few populations of some thousands of individuals made by
bench/simulate.py with fixed seeds (SNPs and microsatellites, both
searches, declared parents, console lines, more distinct birth and death
dates than the search keeps candidate runs for), each at --threads 1, 2
and 7, and compares the exit status, standard output, standard error
(timings and the thread count of the run summary masked) and every file
left in the run folder with those of the one-thread run, byte for byte. A
run killed by a signal and a sanitizer report on standard error are
failures too.

Everything is written under WORKDIR (in the build folder): the populations
in WORKDIR/data, the runs in WORKDIR/runs, removed when they agree; no run
may write a file larger than 256 MiB (ulimit -f, the console included).
Exits 1 when a run differs, naming it and the first output that differs.
"""

import argparse
import difflib
import fcntl
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")
SIMULATE = os.path.join(os.path.dirname(HERE), "bench", "simulate.py")
THREADS = (1, 2, 7)
MAX_FILE = 256 << 20

# name: (arguments of simulate.py, runs as lists of extra arguments)
POPULATIONS = {
    "snp": (["--individuals", "3000", "--loci", "100", "--snp", "--declared", "0.7",
             "--seed", "71"],
            [[], ["--set", "cal_prob=0"], ["--set", "silence=0", "--set", "max_incomp=1"]]),
    "msat": (["--individuals", "3000", "--loci", "15", "--alleles", "5", "--alleles-max", "20",
              "--sampling", "0.6", "--seed", "72"],
             [[], ["--set", "cal_prob=0", "--set", "silence=0"]]),
    # Dates in days (below): nearly every individual has a (birth, death)
    # of its own, more than the search keeps candidate runs for, so they are
    # made for each offspring on the thread that scores it.
    "days": (["--individuals", "3000", "--loci", "30", "--alleles", "8", "--declared", "0.5",
              "--seed", "73"],
             [[], ["--set", "cal_prob=0"]]),
}


def to_the_day(folder, seed):
    """The dates of the table in `folder` counted in days from 2000, each on a
    day of its year, and the parental ages in days (param.txt's later
    entries override the earlier)."""
    rng = random.Random(seed)
    table = os.path.join(folder, "input.txt")
    with open(table) as f:
        lines = f.read().splitlines()
    for k in range(1, len(lines)):
        cells = lines[k].split("\t")
        for c in (2, 3):
            if cells[c] != "?":
                cells[c] = "%d" % ((int(cells[c]) - 2000) * 365 + rng.randrange(365))
        lines[k] = "\t".join(cells)
    with open(table, "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "param.txt"), "a") as f:
        f.write("#age_dif_F=200\n#age_dif_M=200\n#age_dif2_F=0\n#age_dif2_M=-365\n")


TIMES = re.compile(rb"[0-9]+\.[0-9]+ s wall, [0-9]+\.[0-9]+ s CPU")
THREAD_COUNT = re.compile(rb", [0-9]+ threads, ")
SANITIZER = re.compile(rb"ThreadSanitizer|AddressSanitizer|LeakSanitizer|runtime error:")


def cap_files():
    resource.setrlimit(resource.RLIMIT_FSIZE, (MAX_FILE, MAX_FILE))


def files_under(folder):
    out = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


def run_once(binary, source, args, folder):
    """Runs the binary in a fresh copy of `source` (no expected/ nor args):
    (status, stdout, stderr, files left)."""
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(source, folder,
                    ignore=lambda d, names: [n for n in names
                                             if d == source and n in ("expected", "args")])
    stdin = os.path.join(folder, "stdin")
    lock = None
    if os.path.exists(os.path.join(folder, "hold_lock")):
        lock = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    # The console goes to files beside the folder, under the same cap.
    try:
        with open(stdin if os.path.exists(stdin) else os.devnull, "rb") as inp, \
                open(folder + ".stdout", "wb") as out, open(folder + ".stderr", "wb") as err:
            p = subprocess.run([binary] + args, cwd=folder, stdin=inp, stdout=out, stderr=err,
                               preexec_fn=cap_files, timeout=600)
    finally:
        if lock is not None:
            os.close(lock)
    with open(folder + ".stdout", "rb") as f:
        stdout = f.read()
    with open(folder + ".stderr", "rb") as f:
        stderr = THREAD_COUNT.sub(b", * threads, ", TIMES.sub(b"* s wall, * s CPU", f.read()))
    return p.returncode, stdout, stderr, files_under(folder)


def difference(a, b):
    """The first difference of two results, or None."""
    for what, x, y in (("exit status", a[0], b[0]), ("stdout", a[1], b[1]),
                       ("stderr", a[2], b[2])):
        if x != y:
            return what, x, y
    for name in sorted(set(a[3]) | set(b[3])):
        x, y = a[3].get(name), b[3].get(name)
        if x != y:
            return name, x, y
    return None


def show(x):
    if x is None:
        return ["(absent)"]
    if isinstance(x, int):
        return [str(x)]
    return x.decode("latin-1").splitlines()


def check(binary, name, source, args, work):
    """Runs one case at every thread count; True when all agree."""
    first = None
    for t in THREADS:
        folder = os.path.join(work, "t%d" % t)
        result = run_once(binary, source, args + ["--threads", str(t)], folder)
        if result[0] < 0:
            sys.stderr.write("%s, %d threads: killed by signal %d (%s)\n" % (
                name, t, -result[0], "a file past the size cap" if -result[0] == signal.SIGXFSZ
                else "time out or crash"))
            return False
        if SANITIZER.search(result[2]):
            sys.stderr.write("%s, %d threads: sanitizer report\n%s" % (
                name, t, result[2].decode("latin-1")))
            return False
        if first is None:
            first = result
            continue
        d = difference(first, result)
        if d is not None:
            what, x, y = d
            sys.stderr.write("%s: %s differs between 1 and %d threads\n" % (name, what, t))
            diff = difflib.unified_diff(show(x), show(y), "1 thread", "%d threads" % t,
                                        lineterm="", n=1)
            for k, line in enumerate(diff):
                if k == 40:
                    sys.stderr.write("...\n")
                    break
                sys.stderr.write(line + "\n")
            return False
    shutil.rmtree(work)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binary")
    ap.add_argument("workdir")
    ap.add_argument("--only", help="one case or population")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    work = os.path.abspath(a.workdir)
    for sub in ("data", "runs"):
        shutil.rmtree(os.path.join(work, sub), ignore_errors=True)

    runs = []  # (name, source folder, arguments)
    for case in sorted(os.listdir(CASES)):
        source = os.path.join(CASES, case)
        if not os.path.isdir(os.path.join(source, "expected")):
            continue
        args = []
        if os.path.exists(os.path.join(source, "args")):
            with open(os.path.join(source, "args")) as f:
                args = f.read().splitlines()
        runs.append((case, source, args))
    for pop, (options, variants) in POPULATIONS.items():
        if a.only is not None and a.only != pop and not a.only.startswith(pop + "-"):
            continue
        data = os.path.join(work, "data", pop)
        subprocess.run([sys.executable, SIMULATE, data] + options, check=True,
                       stdout=subprocess.DEVNULL, preexec_fn=cap_files)
        if pop == "days":
            to_the_day(data, 74)
        for k, extra in enumerate(variants):
            runs.append(("%s-%d" % (pop, k), data, extra))

    if a.only is not None:
        runs = [r for r in runs if r[0] == a.only or r[0].startswith(a.only + "-")]
    failed = 0
    for name, source, args in runs:
        if not check(binary, name, source, args, os.path.join(work, "runs", name)):
            failed += 1
    if failed:
        sys.stderr.write("%d runs differ between thread counts\n" % failed)
        return 1
    print("%d runs agree at %s threads" % (len(runs), ", ".join(map(str, THREADS))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
