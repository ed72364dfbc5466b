#!/usr/bin/env python3
"""Benchmark of parentage: the current tree at 1 and 2 threads beside a commit.

    python3 bench/run.py [--quick] [--repeat N] [--commit REV] [--old-repeat N] [--commit-threads T]
        [--interleave] [--cpus A,B] [--jobs J] [--max-file-mb M] [--old-only] [CASE ...]

Builds the Release binary of the working tree in build-bench/ and the binary
of REV (default 0c905e1, the last single-threaded search) from a `git
archive` of that commit under build-bench/old/HASH/; the working tree and the
repository are only read. Simulates the populations with bench/simulate.py
and fixed seeds into build-bench/data/CASE/, kept while the generator and
its arguments stay the same. The cases, all of 10 cohorts with 2% of the
loci missing, 1% allele errors, error_rate 0.01 and silence:

    snp10k    10,000 x 100 SNPs, every parent in the table, max_incomp 3,
              age_dif_F = age_dif_M = 1, max_missing 20
    snp30k    30,000 x 100 SNPs, the same settings
    snp100k   100,000 x 500 SNPs, the same settings but max_incomp 10 and
              max_missing 100 (20 would leave out 42% of the rows)
    msat10k   10,000 x 50 microsatellites of 5 to 25 alleles, every parent
              in the table, max_incomp 9, age_dif_F = age_dif_M = 2,
              max_missing 100
    snp300k   300,000 x 500 SNPs, the settings of snp100k
    snp1m     1,000,000 x 500 SNPs, the same (a 2 GB table, made once and
              kept; its simulation may write past --max-file-mb)

--quick is snp10k and msat10k; CASE names pick others; no name runs them all
(snp1m included: about 4 GB of memory and some minutes for the commit before
the compact work). To compare with that commit: --commit cfba4a8
--commit-threads 2 snp100k snp300k snp1m.
Each case is run with the default search and with cal_prob=0; the tree's
binary with `threads` 1 pinned (taskset) to the first CPU of --cpus and with
`threads` 2 pinned to both, so the figures stand for a 1- and a 2-core
machine (default: the first two CPUs this process may use). The commit's
binary runs with `threads` 1 pinned to the first CPU (with --commit-threads 2,
`threads` 2 pinned to both: for a commit whose search runs on threads), once
per case and search, and its timings and result files are kept under
build-bench/old/HASH/ by data digest (the 100,000 x 500 case of a
single-threaded commit takes about half an hour there).

Prints one Markdown table on standard output (progress goes to standard
error): per case and search, wall time, user time and peak resident memory
of the tree at 1 and 2 threads and of the commit, the ratios of wall times
(commit / 1 thread, commit / 2 threads, 1 thread / 2 threads), and whether
pair.txt, mother.txt, father.txt, without.txt, the console output (stdout)
and stderr of each run of the tree are identical to the commit's, byte for
byte. A second table, for snp100k, snp300k and snp1m, gives the wall time of
the default search per date-compatible (offspring, candidate) pair (counted
from the table's dates) and the peak memory per individual, at 2 threads and
for the commit: constant figures mean linear growth. With --repeat N each run of the tree is made N times and the fastest
is shown (--old-repeat for the commit; its cached runs count). --old-only
builds and runs the commit alone, to fill its cache ahead of time.
With --interleave the commit is run afresh (its cache unused) in each of the
--repeat rounds, each round a run of the commit, of the tree at 1 thread and
of the tree at 2 threads: on a machine whose speed drifts over minutes (a
shared virtual machine) the ratios then compare runs made side by side.

Everything is written under build-bench/ (temporary files of the builds
too), and no process may write a file larger than --max-file-mb (ulimit -f,
default 1024 MiB). Exits 1 if a build or a run fails or a result differs.

With --files, instead of the comparison with the commit, each SNP case
picked is read from its table and from genotype files: the
table is written as a life-history table beside a plain VCF, a BCF made
from it (through a small htslib helper, tests/input/vcf_copy.cpp, compiled
under build-bench/) and a PLINK .bed/.bim/.fam set, into
build-bench/data/CASE-files/. The tree's binary runs on the table, the VCF,
the BCF and the .bed with `threads` 2 (so the VCF's lines are parsed and
htslib decompresses on two threads), pinned to both CPUs, and a second table
shows for each the time to read the input (from the start to the console's
population counts) and the peak memory until then (VmHWM), the whole run, the ratio of reading times to the
table's, and whether every result file and the console are those of the run
on the table, byte for byte. `--files snp100k` is the 100,000 x 500 case.

--without-commit CASE leaves the commit out for that case (its runs of the
largest case take hours on a loaded machine): the table then shows the
tree's 2-thread results against its own 1-thread run.

Not a test: ctest and .ci/run do not run it. Timings are noisy while the
machine does other work.
"""

import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build-bench")
SIMULATE = os.path.join(ROOT, "bench", "simulate.py")
DEFAULT_COMMIT = "0c905e1"
RESULTS = ("pair.txt", "mother.txt", "father.txt", "without.txt", "stdout", "stderr")

# max_missing is 20% of the allele values, as for 100 SNPs: at 20 the 2% of
# missing loci would leave out 42% of the 500-SNP table.
SNP = ["--snp", "--sampling", "1", "--error", "0.01"]
CASES = {
    "snp10k": ("10,000 x 100 SNPs", ["--individuals", "10000", "--loci", "100",
                                     "--max-incomp", "3", "--max-missing", "20"] + SNP),
    "snp30k": ("30,000 x 100 SNPs", ["--individuals", "30000", "--loci", "100",
                                     "--max-incomp", "3", "--max-missing", "20"] + SNP),
    "snp100k": ("100,000 x 500 SNPs, max_incomp 10",
                ["--individuals", "100000", "--loci", "500", "--max-incomp", "10",
                 "--max-missing", "100"] + SNP),
    "snp300k": ("300,000 x 500 SNPs, max_incomp 10",
                ["--individuals", "300000", "--loci", "500", "--max-incomp", "10",
                 "--max-missing", "100"] + SNP),
    "snp1m": ("1,000,000 x 500 SNPs, max_incomp 10",
              ["--individuals", "1000000", "--loci", "500", "--max-incomp", "10",
               "--max-missing", "100"] + SNP),
    "msat10k": ("10,000 x 50 microsatellites",
                ["--individuals", "10000", "--loci", "50", "--alleles", "5",
                 "--alleles-max", "25", "--sampling", "1", "--error", "0.01",
                 "--max-incomp", "9", "--age-dif", "2", "--max-missing", "100"]),
}
QUICK = ("snp10k", "msat10k")
# The cases of the growth table: time per date-compatible pair, bytes per
# individual.
SCALE = ("snp100k", "snp300k", "snp1m")
# The simulated tables larger than --max-file-mb: the cap of their input.txt,
# in MiB (about 2,020 bytes a row at 500 SNPs).
INPUT_MB = {"snp300k": 700, "snp1m": 2200}
SEARCHES = (("default", {}), ("cal_prob=0", {"cal_prob": "0"}))
SEED = "1"


def say(*args):
    print(*args, file=sys.stderr, flush=True)


class Failure(Exception):
    pass


@contextlib.contextmanager
def locked(path):
    """Holds an exclusive lock on PATH, a folder under build-bench/: one build,
    simulation or run of the commit at a time."""
    locks = os.path.join(BENCH, "locks")
    os.makedirs(locks, exist_ok=True)
    name = os.path.relpath(path, BENCH).replace(os.sep, "_")
    with open(os.path.join(locks, name + ".lock"), "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        yield


def run_logged(argv, log, file_mb=None):
    """Runs ARGV, its output appended to LOG; raises Failure on a non-zero exit.
    FILE_MB: the cap of the files it writes, in MiB, in place of --max-file-mb
    (no more than the hard limit main() set)."""
    def capped():
        if file_mb is not None:
            cap = file_mb * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_FSIZE, (cap, resource.getrlimit(
                resource.RLIMIT_FSIZE)[1]))
    with open(log, "a") as out:
        out.write("$ " + " ".join(argv) + "\n")
        out.flush()
        status = subprocess.run(argv, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=out, preexec_fn=capped).returncode
    if status != 0:
        with open(log) as f:
            tail = f.readlines()[-20:]
        raise Failure("failed (exit %d): %s; see %s\n%s"
                      % (status, " ".join(argv), log, "".join(tail)))


def build(source, build_dir, jobs):
    """Configures and builds the Release binary of SOURCE in BUILD_DIR."""
    os.makedirs(build_dir, exist_ok=True)
    log = os.path.join(build_dir, "bench-build.log")
    with locked(build_dir):
        open(log, "w").close()
        run_logged(["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DPARENTAGE_TESTS=OFF"], log)
        # The command line's target: parentage_tool since the engine became the
        # library target parentage, parentage before.
        with open(os.path.join(source, "CMakeLists.txt")) as f:
            target = "parentage_tool" if "parentage_tool" in f.read() else "parentage"
        run_logged(["cmake", "--build", build_dir, "-j", str(jobs), "--target", target], log)
    return os.path.join(build_dir, "parentage")


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), check=True, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def build_commit(rev, jobs):
    """Binary of commit REV, built once from its archive under build-bench/old/HASH."""
    try:
        full = git("rev-parse", "--verify", rev + "^{commit}")
    except subprocess.CalledProcessError:
        raise Failure("no commit %r in this repository" % rev)
    top = os.path.join(BENCH, "old", full)
    src = os.path.join(top, "src")
    binary = os.path.join(top, "build", "parentage")
    os.makedirs(top, exist_ok=True)
    with locked(top):
        if not os.path.exists(os.path.join(src, ".complete")):
            say("== extracting %s into %s" % (full[:12], src))
            shutil.rmtree(src, ignore_errors=True)
            os.makedirs(src)
            archive = subprocess.Popen(["git", "-C", ROOT, "archive", "--format=tar", full],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            untar = subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout)
            archive.stdout.close()
            if archive.wait() != 0 or untar.returncode != 0:
                raise Failure("could not extract %s" % full)
            open(os.path.join(src, ".complete"), "w").close()
    if not os.access(binary, os.X_OK):
        say("== building %s (Release) in %s" % (full[:12], os.path.join(top, "build")))
        build(src, os.path.join(top, "build"), jobs)
    return full, binary, os.path.join(top, "runs")


def file_digest(paths):
    h = hashlib.sha256()
    for p in paths:
        with open(p, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
    return h.hexdigest()


def make_data(name):
    """Simulates case NAME into build-bench/data/NAME unless it is there with the same
    generator and arguments; returns the directory and a digest of its content."""
    args = CASES[name][1] + ["--seed", SEED]
    data = os.path.join(BENCH, "data")
    os.makedirs(data, exist_ok=True)
    d = os.path.join(data, name)
    with open(SIMULATE, "rb") as f:
        stamp = hashlib.sha256(f.read()).hexdigest() + " " + " ".join(args)
    with locked(d):
        try:
            with open(os.path.join(d, "stamp")) as f:
                if f.read() == stamp:
                    with open(os.path.join(d, "digest")) as g:
                        return d, g.read().strip()
        except OSError:
            pass
        say("== simulating %s (%s)" % (name, " ".join(args)))
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        log = os.path.join(data, name + ".log")
        open(log, "w").close()
        run_logged([sys.executable, SIMULATE, d] + args, log, INPUT_MB.get(name))
        digest = file_digest([os.path.join(d, "input.txt"), os.path.join(d, "param.txt")])
        with open(os.path.join(d, "digest"), "w") as f:
            f.write(digest + "\n")
        with open(os.path.join(d, "stamp"), "w") as f:
            f.write(stamp)
    return d, digest


def date_pairs(data):
    """The (offspring, candidate) pairs of DATA's table that the dates allow, a
    candidate counted once whatever its roles, and the individuals: what the
    screen of candidates costs in proportion to. Counted by keys of sex, birth
    and death with the date test of its param.txt (age_dif, age_dif2; no
    greatest age), and kept in DATA/date_pairs."""
    kept = os.path.join(data, "date_pairs")
    try:
        with open(kept) as f:
            pairs, n = f.read().split()
            return int(pairs), int(n)
    except (OSError, ValueError):
        pass
    with open(os.path.join(data, "param.txt")) as f:
        param = dict(line[1:].strip().split("=", 1) for line in f
                     if line.startswith("#") and "=" in line)
    rules = {"F": (float(param["age_dif_F"]), float(param["age_dif2_F"])),
             "M": (float(param["age_dif_M"]), float(param["age_dif2_M"]))}
    keys = {}

    def date(text):
        return -1.0 if text in ("?", "NA", "") else float(text)

    with open(os.path.join(data, "input.txt")) as f:
        f.readline()
        for line in f:
            p = line.split("\t", 4)
            k = (p[1] if p[1] in ("F", "M") else "N", date(p[2]), date(p[3]))
            keys[k] = keys.get(k, 0) + 1

    def allowed(ob, od, cb, cd, a, a2):
        u = -1.0
        return not ((ob != u and cd != u and cd - ob < a2) or (cb != u and cd != u and cd - cb < a)
                    or (ob != u and cb != u and ob - cb < a)
                    or (cb != u and od != u and od - cb < a))

    pairs = 0
    for (_, ob, od), n in keys.items():
        for (cs, cb, cd), m in keys.items():
            if any(cs in roles and allowed(ob, od, cb, cd, *rules[sex])
                   for sex, roles in (("F", "FN"), ("M", "MN"))):
                pairs += n * m
    n = sum(keys.values())
    with open(kept, "w") as f:
        f.write("%d %d\n" % (pairs, n))
    return pairs, n


def write_param(data, run_dir, settings):
    """param.txt of DATA with SETTINGS replaced or added, and a link to its input."""
    with open(os.path.join(data, "param.txt")) as f:
        lines = f.read().splitlines()
    left = dict(settings)
    out = []
    for line in lines:
        key = line[1:].split("=", 1)[0] if line.startswith("#") and "=" in line else None
        if key in left:
            line = "#%s=%s" % (key, left.pop(key))
        out.append(line)
    out += ["#%s=%s" % kv for kv in left.items()]
    with open(os.path.join(run_dir, "param.txt"), "w") as f:
        f.write("\n".join(out) + "\n")
    os.symlink(os.path.join(data, "input.txt"), os.path.join(run_dir, "input.txt"))


def timed_run(binary, cpus, run_dir):
    """Runs BINARY in RUN_DIR pinned to CPUS; returns its status and measures."""
    argv = ["taskset", "-c", ",".join(map(str, cpus)), binary]
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            # As under a shell's ulimit -f: a write past the cap ends the run.
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            os.chdir(run_dir)
            fd = os.open(os.devnull, os.O_RDONLY)
            os.dup2(fd, 0)
            for n, name in ((1, "stdout"), (2, "stderr")):
                fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(fd, n)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if os.WIFSIGNALED(status):
        sig = os.WTERMSIG(status)
        code = "killed by %s" % signal.Signals(sig).name
        if sig == signal.SIGXFSZ:
            code += " (a file passed --max-file-mb)"
    else:
        code = "exit %d" % os.WEXITSTATUS(status)
    return {"status": code, "wall": wall, "user": usage.ru_utime, "rss_kib": usage.ru_maxrss}


def fresh_run(binary, cpus, data, run_dir, settings):
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    write_param(data, run_dir, settings)
    return timed_run(binary, cpus, run_dir)


def compare(old_dir, new_dir, old_status, new_status):
    """'identical', or the result files that differ."""
    differ = [] if old_status == new_status else ["exit status"]
    for name in RESULTS:
        a, b = os.path.join(old_dir, name), os.path.join(new_dir, name)
        if os.path.exists(a) != os.path.exists(b):
            differ.append(name + (" missing" if os.path.exists(a) else " extra"))
        elif os.path.exists(a) and subprocess.run(["cmp", "-s", a, b]).returncode != 0:
            differ.append(name)
    return "identical" if not differ else ", ".join(differ) + " differ" + (
        "s" if len(differ) == 1 else "")


def old_runs(binary, cpus, data, digest, runs, key, settings, repeat, threads=1):
    """The commit's measures of one case and search on THREADS threads, made until
    REPEAT are cached, and the directory of its result files."""
    if threads > 1:
        key += ".threads%d" % threads
        settings = dict(settings, threads=str(threads))
    done = os.path.join(runs, "%s.%s" % (key, digest[:16]))
    times = os.path.join(done, "times.json")
    os.makedirs(runs, exist_ok=True)
    with locked(done):
        measures = []
        if os.path.exists(times):
            with open(times) as f:
                measures = json.load(f)
        while len(measures) < repeat:
            scratch = done + ".new"
            say("   commit's binary, run %d of %d" % (len(measures) + 1, repeat))
            m = fresh_run(binary, cpus[:threads], data, scratch, settings)
            if m["status"] != "exit 0":
                # A failure is reported, never cached: it may come from this machine.
                return [m], scratch
            if measures:
                if compare(done, scratch, measures[0]["status"], m["status"]) != "identical":
                    raise Failure("the commit's binary gave other results in %s than in %s"
                                  % (scratch, done))
                shutil.rmtree(scratch)
            else:
                shutil.rmtree(done, ignore_errors=True)
                os.rename(scratch, done)
            measures.append(m)
            with open(times + ".new", "w") as f:
                json.dump(measures, f)
            os.replace(times + ".new", times)
    return measures, done


def interleaved_row(name, search, settings, data, old_bin, new_bin, cpus, repeat,
                    commit_threads):
    """One row of the table from REPEAT rounds, each a fresh run of the commit, then
    of the tree at 1 and at 2 threads: a machine whose speed drifts over minutes
    slows all three alike. Returns the row and whether something failed."""
    base = os.path.join(BENCH, "runs", name, search)
    old_dir = os.path.join(base, "commit")
    old_settings = settings if commit_threads == 1 else dict(settings,
                                                               threads=str(commit_threads))
    measures = {"old": [], 1: [], 2: []}
    row = {"case": CASES[name][0], "search": search, "same1": "identical",
           "same2": "identical"}
    failed = False
    for round_ in range(repeat):
        say("   round %d of %d" % (round_ + 1, repeat))
        old = fresh_run(old_bin, cpus[:commit_threads], data, old_dir, old_settings)
        measures["old"].append(old)
        failed |= old["status"] != "exit 0"
        for threads, pinned in ((1, cpus[:1]), (2, cpus)):
            run_dir = os.path.join(base, "threads%d" % threads)
            m = fresh_run(new_bin, pinned, data, run_dir, dict(settings, threads=str(threads)))
            measures[threads].append(m)
            this = compare(old_dir, run_dir, old["status"], m["status"])
            if row["same%d" % threads] == "identical":
                row["same%d" % threads] = this
            say("   commit %s; %d thread%s: %s, %s" % (cell(old), threads,
                                                      "s" if threads > 1 else "", cell(m), this))
            failed |= this != "identical" or m["status"] != "exit 0"
    for k in measures:
        row[k] = best(measures[k])
    return row, failed


def best(measures):
    return min(measures, key=lambda m: (m["status"] != "exit 0", m["wall"]))


def seconds(t):
    return "%.2f s" % t if t < 100 else "%.0f s" % t


def cell(m):
    if m is None:
        return "-"
    text = "%s / %s / %.0f MiB" % (seconds(m["wall"]), seconds(m["user"]), m["rss_kib"] / 1024)
    return text if m["status"] == "exit 0" else "%s, %s" % (m["status"], text)


def ratio(a, b):
    """Wall time of A over B, if both ran to their end."""
    if not a or not b or a["status"] != "exit 0" or b["status"] != "exit 0" or b["wall"] <= 0:
        return "-"
    return "%.2f" % (a["wall"] / b["wall"])


# ---- genotype files ----

def write_files(data, d):
    """The table of DATA as life.tsv beside g.vcf and g.bed/.bim/.fam in D.
    The .bed codes the alleles 1 and 2 as A2 and A1, as the reader numbers
    them; a heterozygote reads back as 1 2 whichever way the table wrote it."""
    with open(os.path.join(data, "input.txt")) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    roles = [c for c in header[1:] if not c.startswith("L")]
    first = 1 + len(roles)
    loci = (len(header) - first) // 2
    with open(os.path.join(d, "life.tsv"), "w") as f:
        f.write("\t".join(["id"] + roles) + "\n")
        for r in rows:
            f.write("\t".join(r[:first]) + "\n")
    with open(os.path.join(d, "g.fam"), "w") as f:
        for r in rows:
            f.write("f %s 0 0 0 -9\n" % r[0])
    with open(os.path.join(d, "g.bim"), "w") as f:
        for k in range(loci):
            f.write("1\tL%d\t0\t%d\tG\tA\n" % (k + 1, 1000 * (k + 1)))
    gt = {"1": "0", "2": "1", "?": "."}
    code = {("1", "1"): 3, ("2", "2"): 0, ("1", "2"): 2, ("2", "1"): 2}
    n = len(rows)
    with open(os.path.join(d, "g.vcf"), "w") as vcf, open(os.path.join(d, "g.bed"), "wb") as bed:
        vcf.write("##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                  '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
                  "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" +
                  "\t".join(r[0] for r in rows) + "\n")
        bed.write(bytes([0x6C, 0x1B, 0x01]))
        for k in range(loci):
            a, b = first + 2 * k, first + 2 * k + 1
            calls = ["%s/%s" % (gt[r[a]], gt[r[b]]) for r in rows]
            vcf.write("1\t%d\tL%d\tG\tA\t.\t.\t.\tGT\t%s\n"
                      % (1000 * (k + 1), k + 1, "\t".join(calls)))
            packed = bytearray((n + 3) // 4)
            for i, r in enumerate(rows):
                c = code.get((r[a], r[b]), 1)
                packed[i >> 2] |= c << (2 * (i & 3))
            bed.write(bytes(packed))


def make_files(name, data, digest, jobs):
    """Genotype files of case NAME in build-bench/data/NAME-files, made once
    per data digest; the BCF from the VCF through the htslib helper."""
    d = os.path.join(BENCH, "data", name + "-files")
    helper = os.path.join(BENCH, "vcf_copy")
    source = os.path.join(ROOT, "tests", "input", "vcf_copy.cpp")
    with locked(d):
        try:
            with open(os.path.join(d, "stamp")) as f:
                if f.read() == digest:
                    return d
        except OSError:
            pass
        log = os.path.join(BENCH, "data", name + "-files.log")
        open(log, "w").close()
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "htslib"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True).stdout.split() or ["-lhts"]
        run_logged(["c++", "-O2", "-o", helper, source] + flags, log)
        say("== writing %s as genotype files into %s" % (name, d))
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        write_files(data, d)
        run_logged([helper, os.path.join(d, "g.vcf"), os.path.join(d, "g.bcf"), "wb"], log)
        with open(os.path.join(d, "stamp"), "w") as f:
            f.write(digest)
    return d


def timed_load(binary, cpus, run_dir):
    """As timed_run, with the console read through a pipe: also the time at
    which the population counts were printed (the input read)."""
    argv = ["taskset", "-c", ",".join(map(str, cpus)), binary]
    start = time.monotonic()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            os.chdir(run_dir)
            os.close(r)
            fd = os.open(os.devnull, os.O_RDONLY)
            os.dup2(fd, 0)
            os.dup2(w, 1)
            fd = os.open("stderr", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 2)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(w)
    load = load_kib = None
    with os.fdopen(r, "rb") as pipe, open(os.path.join(run_dir, "stdout"), "wb") as out:
        for line in pipe:
            if load is None and line.startswith(b"total: "):
                load = time.monotonic() - start
                load_kib = peak_so_far(pid)
            out.write(line)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    code = ("exit %d" % os.WEXITSTATUS(status) if os.WIFEXITED(status)
            else "killed by %s" % signal.Signals(os.WTERMSIG(status)).name)
    return {"status": code, "wall": wall, "user": usage.ru_utime, "rss_kib": usage.ru_maxrss,
            "load": load, "load_kib": load_kib}


def peak_so_far(pid):
    """The peak resident memory of process PID until now (VmHWM), in KiB,
    or None where /proc does not tell."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def files_rows(name, new_bin, cpus, data, digest, jobs, repeat):
    """The runs of case NAME on its table, its VCF, its BCF and its .bed."""
    d = make_files(name, data, digest, jobs)
    inputs = (("table", {}, ["input.txt"]),
              ("VCF", {"vcf": "g.vcf", "life": "life.tsv"}, ["g.vcf", "life.tsv"]),
              ("BCF", {"vcf": "g.bcf", "life": "life.tsv"}, ["g.bcf", "life.tsv"]),
              (".bed", {"bed": "g", "life": "life.tsv"}, ["g.bed", "g.bim", "g.fam", "life.tsv"]))
    rows, failed, table_dir = [], False, None
    for label, settings, links in inputs:
        run_dir = os.path.join(BENCH, "runs", name, "files", label.strip("."))
        measures = []
        for _ in range(repeat):
            shutil.rmtree(run_dir, ignore_errors=True)
            os.makedirs(run_dir)
            write_param(data, run_dir, dict(settings, threads="2"))
            if label != "table":
                os.remove(os.path.join(run_dir, "input.txt"))
                for f in links:
                    os.symlink(os.path.join(d, f), os.path.join(run_dir, f))
            m = timed_load(new_bin, cpus, run_dir)
            say("   %s: read in %s, %s" % (label, seconds(m["load"] or 0), cell(m)))
            measures.append(m)
        m = min(measures, key=lambda x: (x["status"] != "exit 0", x["load"] or 1e9))
        if table_dir is None:
            table_dir, table = run_dir, m
            same = "-"
        else:
            same = compare(table_dir, run_dir, table["status"], m["status"])
            failed |= same != "identical"
        failed |= m["status"] != "exit 0"
        load = "%.2f" % (m["load"] / table["load"]) if m["load"] and table["load"] else "-"
        load_peak = "%.0f MiB" % (m["load_kib"] / 1024) if m["load_kib"] else "-"
        rows.append((CASES[name][0], label, seconds(m["load"] or 0), load_peak, cell(m), load,
                     same))
    return rows, failed


def main():
    ap = argparse.ArgumentParser(
        description=__doc__.split("\n")[0],
        epilog="cases: " + ", ".join("%s (%s)" % (k, v[0]) for k, v in CASES.items()))
    ap.add_argument("cases", nargs="*", metavar="CASE", help="cases to run (default: all)")
    ap.add_argument("--quick", action="store_true", help="the two small cases: " + ", ".join(QUICK))
    ap.add_argument("--repeat", type=int, default=1, help="runs of the tree, best shown")
    ap.add_argument("--commit", default=DEFAULT_COMMIT, help="commit to compare with")
    ap.add_argument("--old-repeat", type=int, default=1, help="runs of the commit, best shown")
    ap.add_argument("--old-only", action="store_true", help="run the commit's binary alone")
    ap.add_argument("--commit-threads", type=int, default=1, choices=(1, 2),
                    help="threads of the commit's runs (2: pinned to both CPUs, for a commit "
                    "whose search runs on threads)")
    ap.add_argument("--interleave", action="store_true",
                    help="run the commit afresh in every round, beside the tree's runs "
                    "(commit, 1 thread, 2 threads, ... --repeat times), its cache unused")
    ap.add_argument("--without-commit", action="append", default=[], metavar="CASE",
                    help="do not run the commit on CASE (repeatable): its 2-thread results "
                         "are then compared with the tree's 1-thread results")
    ap.add_argument("--cpus", help="two CPUs to pin the runs to, A,B")
    ap.add_argument("--jobs", type=int, default=4, help="parallel jobs of the builds")
    ap.add_argument("--files", action="store_true",
                    help="instead of the searches against the commit, read each SNP case from "
                    "its table, a BCF and a .bed (2 threads)")
    ap.add_argument("--max-file-mb", type=int, default=1024,
                    help="largest file any process may write, in MiB")
    args = ap.parse_args()

    unknown = [c for c in args.cases if c not in CASES]
    if unknown:
        ap.error("unknown case %s; the cases are %s" % (", ".join(unknown), ", ".join(CASES)))
    picked = set(args.cases) | (set(QUICK) if args.quick else set())
    cases = [c for c in CASES if c in picked or not picked]
    if args.repeat < 1 or args.old_repeat < 1 or args.jobs < 1 or args.max_file_mb < 1:
        ap.error("--repeat, --old-repeat, --jobs and --max-file-mb must be at least 1")
    if args.cpus:
        try:
            cpus = [int(c) for c in args.cpus.split(",")]
        except ValueError:
            ap.error("--cpus takes two CPU numbers, A,B")
        if len(cpus) != 2 or cpus[0] == cpus[1]:
            ap.error("--cpus takes two CPU numbers, A,B")
        if not set(cpus) <= os.sched_getaffinity(0):
            ap.error("--cpus: this process may use CPUs %s only"
                     % ",".join(map(str, sorted(os.sched_getaffinity(0)))))
    else:
        cpus = sorted(os.sched_getaffinity(0))[:2]
        if len(cpus) < 2:
            say("warning: one CPU only; the 2-thread runs share it")
            cpus = cpus * 2

    # Every file, of this process and of its children, is capped; temporary
    # files of the compiler stay under build-bench/ too.
    # The simulated inputs of the largest cases have caps of their own.
    cap = args.max_file_mb * 1024 * 1024
    hard = max([cap] + [INPUT_MB[c] * 1024 * 1024 for c in cases if c in INPUT_MB])
    resource.setrlimit(resource.RLIMIT_FSIZE, (cap, hard))
    tmp = os.path.join(BENCH, "tmp")
    os.makedirs(tmp, exist_ok=True)
    os.environ["TMPDIR"] = tmp

    try:
        new_bin = None
        if not args.old_only:
            say("== building the tree (Release) in %s" % BENCH)
            new_bin = build(ROOT, BENCH, args.jobs)
        full, old_bin, old_dir = (None, None, None) if args.files else build_commit(
            args.commit, args.jobs)
    except Failure as e:
        say("bench: %s" % e)
        return 1

    head = git("rev-parse", "--short=12", "HEAD")
    dirty = git("--no-optional-locks", "status", "--porcelain", "--untracked-files=no")
    tree = "tree %s%s" % (head, "+changes" if dirty else "")
    rows, failed, file_rows = [], False, []
    for name in cases:
        try:
            data, digest = make_data(name)
        except Failure as e:
            say("bench: %s" % e)
            failed = True
            continue
        if args.files:
            if "--snp" not in CASES[name][1]:
                continue
            say("== %s, genotype files" % name)
            try:
                more, bad = files_rows(name, new_bin, cpus, data, digest, args.jobs, args.repeat)
            except Failure as e:
                say("bench: %s" % e)
                more, bad = [], True
            file_rows += more
            failed |= bad
            continue
        for search, settings in SEARCHES:
            say("== %s, %s" % (name, search))
            if args.interleave and not args.old_only and name not in args.without_commit:
                row, bad = interleaved_row(name, search, settings, data, old_bin, new_bin, cpus,
                                           args.repeat, args.commit_threads)
                if name in SCALE and search == "default":
                    row["date_pairs"], row["individuals"] = date_pairs(data)
                rows.append(row)
                failed |= bad
                continue
            sans = name in args.without_commit
            if sans:
                old, old_files = None, None
                say("   commit: not run")
            else:
                old_m, old_files = old_runs(old_bin, cpus, data, digest, old_dir,
                                            "%s.%s" % (name, search), settings, args.old_repeat,
                                            args.commit_threads)
                old = best(old_m)
                say("   commit: %s" % cell(old))
                failed |= old["status"] != "exit 0"
            row = {"case": CASES[name][0], "search": search, "old": old}
            for threads, pinned in ((1, cpus[:1]), (2, cpus)):
                if args.old_only:
                    continue
                run_dir = os.path.join(BENCH, "runs", name, search, "threads%d" % threads)
                measures, same = [], "identical"
                for _ in range(args.repeat):
                    m = fresh_run(new_bin, pinned, data, run_dir,
                                  dict(settings, threads=str(threads)))
                    measures.append(m)
                    if sans and threads == 1:
                        # The reference is the tree's own 1-thread run.
                        old_files = os.path.join(BENCH, "runs", name, search, "reference")
                        shutil.rmtree(old_files, ignore_errors=True)
                        shutil.copytree(run_dir, old_files)
                        this = "reference"
                    else:
                        this = compare(old_files, run_dir,
                                       m["status"] if sans else old["status"], m["status"])
                    if same == "identical":
                        same = this
                    say("   %d thread%s: %s, %s" % (threads, "s" if threads > 1 else "",
                                                   cell(m), this))
                row[threads] = best(measures)
                row["same%d" % threads] = same
                failed |= same not in ("identical", "reference") or row[threads]["status"] != "exit 0"
            if name in SCALE and search == "default":
                row["date_pairs"], row["individuals"] = date_pairs(data)
            rows.append(row)

    if not args.files:
        print("%s against %s (%d thread%s); CPUs %s; best of %d (commit: %d); wall / user / "
              "peak RSS" % (tree, full[:12], args.commit_threads,
                            "s" if args.commit_threads > 1 else "", ",".join(map(str, cpus)),
                            args.repeat, args.repeat if args.interleave else args.old_repeat)
              + ("; interleaved rounds" if args.interleave else ""))
        print()
        print("| case | search | 1 thread | 2 threads | %s | %s / 1 thread | %s / 2 threads "
              "| 1 / 2 threads | results, 1 thread | results, 2 threads |"
              % ((full[:7],) * 3))
        print("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print("| %s |" % " | ".join([
            r["case"], r["search"], cell(r.get(1)), cell(r.get(2)), cell(r["old"]),
            ratio(r["old"], r.get(1)), ratio(r["old"], r.get(2)), ratio(r.get(1), r.get(2)),
            r.get("same1", "-"), r.get("same2", "-")]))
    scale = [r for r in rows if "date_pairs" in r]
    if scale:
        print()
        print("Growth, default search, at 2 threads and for the commit: wall time per "
              "date-compatible (offspring, candidate) pair, and peak RSS per individual")
        print()
        print("| case | date-compatible pairs | 2 threads: ns per pair | bytes per individual "
              "| %s: ns per pair | bytes per individual |" % full[:7])
        print("|---|---|---|---|---|---|")
        for r in scale:
            cells = [r["case"], "%.3g" % r["date_pairs"]]
            for m in (r.get(2), r["old"]):
                ok = m is not None and m["status"] == "exit 0"
                cells += ["%.2f" % (1e9 * m["wall"] / r["date_pairs"]) if ok else "-",
                          "%.0f" % (m["rss_kib"] * 1024 / r["individuals"]) if ok else "-"]
            print("| %s |" % " | ".join(cells))
    if file_rows:
        print("Genotype files, %s, threads 2 on CPUs %s; best of %d; read: from the start to "
              "the population counts" % (tree, ",".join(map(str, cpus)), args.repeat))
        print()
        print("| case | input | read | peak RSS of the read | run: wall / user / peak RSS "
              "| read / table's read | results against the table |")
        print("|---|---|---|---|---|---|---|")
        for r in file_rows:
            print("| %s |" % " | ".join(r))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
