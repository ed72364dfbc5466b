"""Faults found by a fault campaign, each a case of one table: the files of
a run folder, the command, and what must follow: the exit status, a text on
standard error, and, when the run stops, the previous results untouched.

    python3 tests/faults.py PATH/TO/parentage WORK_DIR [HTSLIB]

(HTSLIB 0: the build reads no VCF file, and its cases are passed over.)

Everything is written under WORK_DIR, each file capped at 64 MB.
"""
import os
import resource
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
with open(os.path.join(EXAMPLES, "input.txt"), "rb") as fh:
    TABLE = fh.read()
with open(os.path.join(EXAMPLES, "param.txt"), "rb") as fh:
    PARAM = fh.read()
PREVIOUS = b"previous run\n"

# A table of two loci whose every row lacks one allele.
GAPPY = b"id\tsex\tbirth\tdeath\tmother\ta\ta\tb\tb\n" + b"".join(
    b"i%d\tF\t2000\t?\t?\t1\t?\t3\t4\n" % k for k in range(5))


def table_with(line, old, new):
    """The example table with `old` replaced by `new` in its line `line`."""
    lines = TABLE.split(b"\n")
    assert old in lines[line - 1], (line, old)
    lines[line - 1] = lines[line - 1].replace(old, new, 1)
    return b"\n".join(lines)


# name, files (name: bytes), command (after the binary), status, text on stderr
CASES = [
    # numbers of the parameter file followed by other characters
    ("decimal comma", {"param.txt": b"#error_rate=0,01\n"}, [], 1,
     'param.txt, line 1: the value of error_rate is "0,01", a number followed by other '
     "characters; it is not read as the number it starts with; a decimal comma? Write the "
     "decimal point: 0.01. The run stops"),
    ("half a locus", {"param.txt": b"\n#nb_loci=12\n#max_incomp=1.5\n"}, [], 1,
     'param.txt, line 3: the value of max_incomp is "1.5", a number followed by other '
     "characters; it is not read as the number it starts with (this setting is a whole number)"),
    ("letters after", {"param.txt": b"#nb_loci=5abc\n"}, [], 1,
     'the value of nb_loci is "5abc"'),
    ("age with a comma", {"param.txt": b"#age_dif_F=0,01 years\n"}, [], 1,
     'the value of age_dif_F is "0,01", a number followed by other characters; it is not read '
     "as the number it starts with; a decimal comma? Write the decimal point: 0.01"),
    # settings that would leave nothing to analyse
    ("max_missing below 0", {"param.txt": b"#max_missing=-1\n"}, [], 1,
     "Bad value for max_missing: -1 (it must be 0 or more)"),
    ("everyone left out", {"input.txt": GAPPY, "param.txt": b"#nb_loci=2\n#max_missing=0\n"},
     [], 1, "No individual left to analyse: none of the 5 rows read of input.txt has an "
     "identifier and at most max_missing=0 missing allele values"),
    # tables that are not lines of text as read
    ("CR line ends", {"input.txt": TABLE.replace(b"\n", b"\r")}, [], 1,
     "input.txt: its lines end with a carriage return alone"),
    ("UTF-16", {"input.txt": TABLE.decode().encode("utf-16")}, [], 1,
     "input.txt is UTF-16 text (it starts with a UTF-16 byte-order mark)"),
    ("UTF-16 without a mark", {"input.txt": TABLE.decode().encode("utf-16-le")}, [], 1,
     "input.txt is UTF-16 text, which is not read"),
    ("other columns past the table", {"param.txt": PARAM + b"\n#nb_other_col=2147483647\n"}, [],
     1, "the 2147483647 other columns of #nb_other_col take every one after the identifier"),
    # dates longer than the 8 characters read are named
    ("a long date", {"input.txt": table_with(3, b"\t2006\t", b"\t10000000001\t")}, ["-q"], 0,
     '(\\"10000000...\\", read as 10000000)'.replace("\\", "")),
    ("a long date in the life table",
     {"life.tsv": open(os.path.join(EXAMPLES, "life.tsv"), "rb").read().replace(
         b"\t2006\t", b"\t10000000001\t", 1), "deer.vcf": open(os.path.join(EXAMPLES, "deer.vcf"),
                                                                 "rb").read()},
     ["-q", "--vcf", "deer.vcf", "--life", "life.tsv"], 0,
     'Text in date fields of life.tsv: 1, the first at line '),
    # threads bounded by the CPUs
    ("a hundred thousand threads", {}, ["-q", "-t", "100000", "--set", "simulate=0"], 0,
     "threads: #threads=100000 is more than 8 for each of the"),
    # standard output that cannot be written
    ("console to a full disk", {}, ["-q", ">/dev/full"], 1,
     "Couldn't write the console lines to standard output"),
    # a read-only previous result, as root too
    ("read-only result", {"pair.txt": PREVIOUS, "chmod": b"pair.txt 444"}, ["-q"], 1,
     "Couldn't open result file pair.txt: it is read-only (mode 0444)"),
    ("read-only converted table",
     {"deer.vcf": open(os.path.join(EXAMPLES, "deer.vcf"), "rb").read(), "t.txt": PREVIOUS,
      "chmod": b"t.txt 444"}, ["convert", "--vcf", "deer.vcf", "-o", "t.txt"], 1,
     "Couldn't open result file t.txt: it is read-only"),
]


def merge_cases(binary, work, htslib):
    """The merge of shards run on other data, or of files changed since,
    and merged names that are inputs or marks: status 1, the shard and the
    file named, nothing written."""
    failures = []

    def shards(d, n, extra=()):
        for k in range(1, n + 1):
            r = subprocess.run([binary, "--shard", "%d/%d" % (k, n), "-q"] + list(extra), cwd=d,
                               capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
            if r.returncode != 0:
                failures.append("shard %d/%d: %r" % (k, n, r.stderr))

    def merge(label, d, args, text):
        before = {f: open(os.path.join(d, f), "rb").read() for f in sorted(os.listdir(d))}
        r = subprocess.run([binary, "merge"] + args, cwd=d, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=120)
        after = {f: open(os.path.join(d, f), "rb").read() for f in sorted(os.listdir(d))}
        err = r.stderr.decode()
        if r.returncode != 1 or text not in err:
            failures.append("%s: status %d, no %r in %r" % (label, r.returncode, text, err[-600:]))
        if before != after:
            failures.append("%s: files changed" % label)
        return err

    cases = [
        ("an allele changed between shards", [],
         lambda d: open(os.path.join(d, "input.txt"), "wb").write(
             table_with(5, b"\t234\t", b"\t236\t")), ["2"],
         "Shard 1 of 2 cannot be merged: the input table input.txt is not the file it read"),
        ("a shard file edited at its size", [],
         lambda d: open(os.path.join(d, "mother.2.txt"), "r+b").write(b"x"), ["2"],
         "Shard 2 of 2 cannot be merged: mother.2.txt is not the file the shard wrote"),
        ("a merged file named as the table", [], None, ["2", "--set", "without=input.txt"],
         "Result file input.txt is the same file as the input table input.txt"),
        ("a merged file named as a mark", [], None, ["2", "--set", "without=pair.1.txt.done"],
         "Merged file pair.1.txt.done would be the completion mark of shard 1"),
        ("a mark of the previous version", [],
         lambda d: open(os.path.join(d, "pair.2.txt.done"), "wb").write(
             b"parentage\t1.0.0\nshard\t2\t2\noffspring\t109\t217\t217\ninput_bytes\t25311\n"
             b"pairs\t1\nwith_candidate\t1\nwith_pair\t1\nfile\tpair\tpair.2.txt\t9\n"
             b"completed\n"), ["2"],
         "Shard 2 of 2 cannot be merged: completion mark pair.2.txt.done was written by an "
         "earlier version of parentage"),
        ("a million shards", [], None, ["1000000"],
         "... and 999980 more shards of 1000000 cannot be merged"),
    ]
    vcf = open(os.path.join(EXAMPLES, "deer.vcf"), "rb").read()
    life = open(os.path.join(EXAMPLES, "life.tsv"), "rb").read()
    genotype = ["--vcf", "deer.vcf", "--life", "life.tsv"]
    cases += [
        ("a call changed in the VCF between shards", genotype,
         lambda d: open(os.path.join(d, "deer.vcf"), "wb").write(
             vcf.replace(b"\t0/1\t", b"\t1/0\t", 1)), ["2"] + genotype,
         "Shard 1 of 2 cannot be merged: the genotype file deer.vcf is not the file it read"),
        ("a merged file named as the VCF", genotype, None,
         ["2"] + genotype + ["--set", "without=deer.vcf"],
         "Result file deer.vcf is the same file as the genotype file deer.vcf"),
        ("a merged file named as the life table", genotype, None,
         ["2"] + genotype + ["--set", "without=life.tsv"],
         "Result file life.tsv is the same file as the life-history table life.tsv"),
    ]
    for label, extra, change, args, text in cases:
        if extra and not htslib:
            continue
        d = os.path.join(work, "merge-" + label.replace(" ", "_"))
        os.makedirs(d)
        for name, data in (("input.txt", TABLE), ("param.txt", PARAM), ("deer.vcf", vcf),
                           ("life.tsv", life)):
            open(os.path.join(d, name), "wb").write(data)
        if "a million" not in label:
            shards(d, 2, extra)
        if change:
            change(d)
        err = merge(label, d, args, text)
        if "a million" in label and err.count("\n") > 50:
            failures.append("a million shards: %d lines" % err.count("\n"))
    return failures


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, work = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    htslib = len(argv) < 4 or argv[3] != "0"  # whether the build reads VCF files
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 20, 64 << 20))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []
    for name, files, args, status, text in CASES:
        d = os.path.join(work, name.replace(" ", "_"))
        os.makedirs(d)
        files = dict(files)
        files.setdefault("input.txt", TABLE)
        files.setdefault("param.txt", PARAM)
        chmod = files.pop("chmod", None)
        for f, data in files.items():
            with open(os.path.join(d, f), "wb") as fh:
                fh.write(data)
        with open(os.path.join(d, "mother.txt"), "wb") as fh:
            fh.write(PREVIOUS)
        if chmod:
            f, mode = chmod.decode().split()
            os.chmod(os.path.join(d, f), int(mode, 8))
        before = {f: open(os.path.join(d, f), "rb").read() for f in sorted(os.listdir(d))}
        if not htslib and "deer.vcf" in files:
            continue
        out = subprocess.DEVNULL
        full = ">/dev/full" in args  # the run completes; its console cannot be written
        if full:
            args = [a for a in args if a != ">/dev/full"]
            out = open("/dev/full", "wb")
        r = subprocess.run([binary] + args, cwd=d, stdout=out, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=120)
        err = r.stderr.decode("utf-8", "replace")
        if r.returncode != status or text not in err:
            failures.append("%s: status %d (expected %d), no %r in %r" %
                            (name, r.returncode, status, text, err[-800:]))
        if "runtime error" in err or "Sanitizer" in err:
            failures.append("%s: sanitizer report" % name)
        after = {f: open(os.path.join(d, f), "rb").read() for f in sorted(os.listdir(d))}
        if status != 0 and not full and before != after:
            failures.append("%s: the previous files changed: %s" % (name, sorted(after)))
    failures += merge_cases(binary, work, htslib)
    for f in failures:
        print("FAILED " + f)
    total = len(CASES) + 9
    print("%d passed, %d failed" % (total - len(failures), len(failures)))
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
