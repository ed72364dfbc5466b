#!/usr/bin/env python3
"""A run in a lab's pipeline: the PLINK-style options, the log, the loci's
names, the commands' own help, and the shards that read the levels of
`parentage simulate`.

    pipeline.py PATH/TO/parentage PATH/TO/examples WORK_DIR

Everything is written under WORK_DIR, every file capped at 64 MiB.
"""

import os
import re
import resource
import shutil
import subprocess
import sys

FILE_CAP = 64 << 20
failures = []


def cap():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_CAP, FILE_CAP))


def run(binary, args, cwd):
    p = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300, preexec_fn=cap)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL " + what)


def example(work, name, examples):
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    for f in ("input.txt", "param.txt"):
        shutil.copy(os.path.join(examples, f), d)
    return d


def read(path):
    with open(path, "rb") as fh:
        return fh.read()


def out_and_log(binary, examples, work):
    """--out PREFIX names every file PREFIX.NAME and writes PREFIX.log; a
    prefix ending with / is a folder; without --out or --log, no log."""
    plain = example(work, "plain", examples)
    status, _, _ = run(binary, ["-q", "--loci", "loci.tsv"], plain)
    check(status == 0 and not any(n.endswith(".log") for n in os.listdir(plain)),
          "a run without --out or --log wrote a log")

    d = example(work, "out", examples)
    os.makedirs(os.path.join(d, "res"))
    status, _, err = run(binary, ["-q", "-o", "res/deer", "--loci", "loci.tsv", "--set",
                                  "max_incomp=3"], d)
    check(status == 0, "--out: status %d\n%s" % (status, err))
    names = sorted(os.listdir(os.path.join(d, "res")))
    check(set(names) == {"deer.father.txt", "deer.log", "deer.loci.tsv", "deer.mother.txt",
                         "deer.pair.txt", "deer.without.txt"}, "--out: files %s" % names)
    log = read(os.path.join(d, "res", "deer.log")).decode()
    for what, pattern in (
            ("the version and build", r"^parentage [0-9.]+; (htslib [^;]+: reads VCF|built without htslib)"),
            ("the command line", r"^Command line: parentage -q -o res/deer --loci loci\.tsv --set max_incomp=3$"),
            ("a setting changed, marked", r"^\* max_incomp=3$"),
            ("a default setting, unmarked", r"^  error_rate=0\.01$"),
            ("the warning", r"^warning: 4 individuals are left out: more than max_missing=4"),
            ("the summary", r"^parentage [0-9.]+: 217 individuals, 12 loci, "),
            ("the files written", r"^  res/deer\.pair\.txt$")):
        check(re.search(pattern, log, re.M) is not None, "the log lacks %s:\n%s" % (what, log))

    # A folder that is not there stops the run at once, naming it.
    status, _, err = run(binary, ["-q", "--out", "missing/deer"], d)
    check(status == 1 and "missing, does not exist" in err and "Detected" not in err and
          not os.path.exists(os.path.join(d, "missing")), "--out in no folder: %d %s" % (status, err))

    d2 = example(work, "out-folder", examples)
    os.makedirs(os.path.join(d2, "res"))
    status, _, err = run(binary, ["-q", "--out", "res/"], d2)
    names = sorted(os.listdir(os.path.join(d2, "res")))
    check(status == 0 and set(names) == {"father.txt", "mother.txt", "parentage.log", "pair.txt",
                                         "without.txt"}, "--out res/: %d %s %s" % (status, names, err))
    for f in ("pair.txt", "mother.txt", "father.txt", "without.txt"):
        check(read(os.path.join(d2, "res", f)) == read(os.path.join(plain, f)),
              "--out res/: %s is not the plain run's" % f)
    # parentage simulate's log is its own, beside the run's.
    status, _, err = run(binary, ["simulate", "--out", "res/", "--simulate", "200"], d2)
    names = set(os.listdir(os.path.join(d2, "res")))
    check(status == 0 and {"parentage.simulate.log", "parentage.log", "rates.tsv",
                           "rates.tsv.levels"} <= names, "simulate --out res/: %s %s" % (names, err))

    # --log FILE alone; --table FILE is the input table.
    d3 = example(work, "table", examples)
    os.rename(os.path.join(d3, "input.txt"), os.path.join(d3, "deer.tsv"))
    status, _, err = run(binary, ["-q", "--table", "deer.tsv", "--log", "run.log"], d3)
    check(status == 0 and os.path.exists(os.path.join(d3, "run.log")),
          "--table/--log: status %d %s" % (status, err))
    for f in ("pair.txt", "mother.txt"):
        check(read(os.path.join(d3, f)) == read(os.path.join(plain, f)),
              "--table: %s is not the plain run's" % f)

    # The table's header names the loci (Ce01a and Ce01b: Ce01).
    loci = read(os.path.join(plain, "loci.tsv")).decode().splitlines()
    check(loci[0].startswith("locus\tname\t") and loci[1].startswith("1\tCe01\t") and
          loci[12].startswith("12\tCe12\t"), "loci.tsv names: %s" % loci[:2])


def plink(binary, work):
    """--bfile and --bed read the same set; the .bim names the loci, a
    variant named '.' by CHROM:POS."""
    d = os.path.join(work, "plink")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    samples = [("m%d" % i, "2") for i in range(6)] + [("f%d" % i, "1") for i in range(6)]
    with open(os.path.join(d, "g.fam"), "w") as fh:
        for ident, sex in samples:
            fh.write("fam %s 0 0 %s -9\n" % (ident, sex))
    variants = [("1", "rs11", "100"), ("1", ".", "200"), ("2", "rs33", "50")]
    with open(os.path.join(d, "g.bim"), "w") as fh:
        for chrom, name, pos in variants:
            fh.write("%s\t%s\t0\t%s\tA\tG\n" % (chrom, name, pos))
    with open(os.path.join(d, "g.bed"), "wb") as fh:
        fh.write(bytes([0x6C, 0x1B, 0x01]))
        for v in range(len(variants)):
            codes = [(s * 7 + v * 3) % 4 for s in range(len(samples))]
            codes = [c if c != 1 else 2 for c in codes]  # no missing call
            data = bytearray((len(samples) + 3) // 4)
            for s, c in enumerate(codes):
                data[s // 4] |= c << (2 * (s % 4))
            fh.write(bytes(data))
    with open(os.path.join(d, "param.txt"), "w") as fh:
        fh.write("#sexe_col=2\n#birth_col=0\n#death_col=0\n#mother_col=0\n#father_col=0\n"
                 "#max_incomp=3\n#cal_prob=0\n")
    got = {}
    for option in ("--bfile", "--bed"):
        status, out, err = run(binary, ["-q", option, "g", "--loci", "loci.tsv"], d)
        check(status == 0, "%s: status %d %s" % (option, status, err))
        got[option] = {f: read(os.path.join(d, f)) for f in
                       ("pair.txt", "mother.txt", "father.txt", "without.txt", "loci.tsv")}
    check(got["--bfile"] == got["--bed"], "--bfile and --bed differ")
    names = [l.split("\t")[1] for l in got["--bed"]["loci.tsv"].decode().splitlines()[1:4]]
    check(names == ["rs11", "1:200", "rs33"], "the .bim's names: %s" % names)


def helps(binary, work):
    """Each command has a help of its own."""
    _, main_help, _ = run(binary, ["--help"], work)
    status, sim_help, _ = run(binary, ["simulate", "--help"], work)
    check(status == 0 and sim_help != main_help and
          sim_help.startswith("Usage: parentage simulate"), "parentage simulate --help")
    status, merge_help, _ = run(binary, ["merge", "--help"], work)
    check(status == 0 and all(o in merge_help for o in ("--report", "--pedigree", "--assignments",
                                                         "--out")), "parentage merge --help")
    # The manual page: a section of its own for each part of the help and
    # each command, not the help under one heading.
    page = os.path.join(os.path.dirname(binary), "parentage.1")
    if os.path.exists(page):
        text = read(page).decode()
        sections = re.findall(r"^\.SH (.*)$", text, re.M)
        for want in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "PARAMETER FILE",
                     "EXIT STATUS", "PARENTAGE SIMULATE", "PARENTAGE MERGE", "FILES", "SEE ALSO"):
            check(want in sections, "the manual page has no section %s: %s" % (want, sections))
        check(re.search(r'^\.TH PARENTAGE 1 "" "parentage [0-9.]+" ', text, re.M) is not None,
              "the manual page's title line")
    status, version, _ = run(binary, ["--version"], work)
    check(status == 0 and re.search(r"^built with(out)? htslib", version, re.M) is not None,
          "--version does not say whether htslib is in the build: %r" % version)


def shard_levels(binary, examples, work):
    """A shard with assignments reads the levels of `parentage simulate` and
    refuses, before it reads the table, levels of other settings or of
    another table; the merge then writes the full run's files."""
    opts = ["-q", "--assignments", "assignments.tsv", "--pedigree", "pedigree.tsv",
            "--simulate", "300"]
    full = example(work, "levels-full", examples)
    status, _, err = run(binary, opts, full)
    check(status == 0, "full run: %s" % err)
    d = example(work, "levels", examples)
    status, _, err = run(binary, ["--shard", "1/2"] + opts, d)
    check(status == 1 and "there is no rates.tsv.levels" in err and
          not os.path.exists(os.path.join(d, "pair.1.txt")),
          "a shard without levels: %d %s" % (status, err))
    status, _, err = run(binary, ["simulate"] + opts, d)
    check(status == 0 and read(os.path.join(d, "rates.tsv")) ==
          read(os.path.join(full, "rates.tsv")), "simulate: %s" % err)
    status, _, err = run(binary, ["--shard", "1/2", "--set", "max_incomp=3"] + opts, d)
    check(status == 1 and "was run with max_incomp=2, this shard has max_incomp=3" in err,
          "a shard with other settings: %d %s" % (status, err))
    with open(os.path.join(d, "input.txt"), "ab") as fh:
        fh.write(b"\n")
    status, _, err = run(binary, ["--shard", "1/2"] + opts, d)
    check(status == 1 and "is not the file the simulation" in err,
          "a shard of another table: %d %s" % (status, err))
    shutil.copy(os.path.join(examples, "input.txt"), d)
    for k in (1, 2):
        status, _, err = run(binary, ["--shard", "%d/2" % k] + opts, d)
        check(status == 0, "shard %d: %s" % (k, err))
    status, _, err = run(binary, ["merge", "2"] + opts[1:], d)
    check(status == 0, "merge: %s" % err)
    for f in ("pair.txt", "assignments.tsv", "pedigree.tsv", "rates.tsv"):
        check(read(os.path.join(d, f)) == read(os.path.join(full, f)),
              "merge: %s is not the full run's" % f)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, examples, work = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    work = os.path.abspath(work)
    out_and_log(binary, examples, work)
    plink(binary, work)
    helps(binary, work)
    shard_levels(binary, examples, work)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
