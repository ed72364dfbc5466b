#!/usr/bin/env python3
"""Shards against the full run.

    python3 tests/shards.py PATH/TO/parentage CASES_DIR WORK_DIR [RANDOM_CASES]

For every end-to-end case that completes, for random populations (those of
the differential test) and for two simulated populations, runs the full run
and then every shard K/N for N = 1, 2, 3 and 7, each shard in its own copy
of the case. Checks that
  - each result file of the shards, put end to end in block order, is the
    full run's file (the marker summary: every shard's is the full run's);
  - each shard's console holds the full run's lines but for the pair lines of
    other blocks, its running pair count starting at 1 and its closing count
    its own; its standard error is the full run's plus the one line naming
    its block;
  - `parentage merge N`, run where the shards wrote their files, writes the
    full run's files;
  - with the assignments, the report or the pedigree, `parentage simulate`
    with the same options runs first and every shard reads its levels: the
    thresholds are the full run's, and the merge writes the full run's
    assignments, pedigree and report (the report but for its date and
    command line);
and that the merge names a shard whose mark is missing or whose file
changed, and writes nothing then.

Everything is written under WORK_DIR, and every run may write at most 64 MiB
per file.
"""

import os
import re
import resource
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import differential  # noqa: E402  (the random case generator)

SPLITS = (1, 2, 3, 7)
# Files every shard writes whole (the same in each), and files put end to
# end under one header line.
WHOLE = ("loci", "thresholds")
HEADED = ("assignments",)
# Files of the whole run that the merge alone writes (from the shards'
# decisions), and what a shard writes for it.
MERGE_MADE = ("report", "pedigree")
FOR_MERGE = ("decisions",)
# The report's rows that are each run's own.
OWN_ROWS = re.compile(rb"<tr><th>(?:date|command line|run)</th>[^\n]*\n")


def report_body(data):
    return OWN_ROWS.sub(b"", data)
FILE_CAP = 64 << 20
SUMMARY = re.compile(rb"^parentage [0-9.]+: .*$", re.M)
CLOSING = re.compile(rb"^([0-9]+) pairs have been found$")
# The links of assignments a run drops to break loops: a shard counts those
# of its own block, and the counts of the shards add up to the full run's.
DROPPED = re.compile(rb"\n([0-9]+) assignments? (?:was|were) dropped: [^\n]*\n")


def dropped_count(err):
    return sum(int(m) for m in DROPPED.findall(err))


def cap():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_CAP, FILE_CAP))


def run(command, cwd):
    p = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=300, preexec_fn=cap)
    return p.returncode, p.stdout, p.stderr


def files_under(d):
    out = {}
    for root, _, names in os.walk(d):
        for n in names:
            path = os.path.join(root, n)
            with open(path, "rb") as fh:
                out[os.path.relpath(path, d)] = fh.read()
    return out


def shard_name(name, k):
    """pair.txt -> pair.K.txt, as the program names a shard's file."""
    head, tail = os.path.split(name)
    dot = tail.rfind(".")
    if dot <= 0:
        return name + ".%d" % k
    return os.path.join(head, tail[:dot] + ".%d" % k + tail[dot:])


def read_mark(path):
    mark = {"files": []}
    with open(path, "rb") as fh:
        for line in fh.read().decode().splitlines():
            f = line.split("\t")
            if f[0] == "file":
                mark["files"].append((f[1], f[2]))
            elif f[0] in ("pairs", "with_candidate", "with_pair"):
                mark[f[0]] = int(f[1])
    return mark


def console_parts(out):
    """(lines before the pair lines, pair lines, closing count, lines after)."""
    lines = out.splitlines(keepends=True)
    start = next((i + 1 for i, l in enumerate(lines) if l.startswith(b"total: ")), 0)
    end = next(i for i, l in enumerate(lines) if CLOSING.match(l.rstrip(b"\n")))
    return (lines[:start], lines[start:end], int(CLOSING.match(lines[end].rstrip(b"\n")).group(1)),
            lines[end + 1:])


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def check_split(binary, label, source, args, run_sub, n, work, merge, simulate):
    """Shards 1..n of the case in `source` against its full run (in work/full)."""
    full_dir = os.path.join(work, "full")
    full_files = files_under(os.path.join(full_dir, run_sub))
    with open(os.path.join(work, "full.out"), "rb") as fh:
        full_out = fh.read()
    with open(os.path.join(work, "full.err"), "rb") as fh:
        full_err = fh.read()
    given = files_under(os.path.join(source, run_sub))
    written = {k: v for k, v in full_files.items() if given.get(k) != v}
    # The files of `parentage simulate`, run once before the shards with
    # their options: every shard starts from them.
    simulated = {}
    if simulate:
        sim = os.path.join(work, "simulate-%d" % n)
        shutil.copytree(source, sim)
        status, _, err = run([binary, "simulate"] + [a for a in args if a != "-q"], sim)
        check(status == 0, "%s simulate: status %d\n%s" % (label, status, err.decode()))
        simulated = {k: v for k, v in files_under(os.path.join(sim, run_sub)).items()
                     if given.get(k) != v}
        for name, data in simulated.items():
            if name in written:
                check(written[name] == data, "%s simulate: %s is not the full run's" % (label, name))
        shutil.rmtree(sim)
    by_merge = {}

    pre, pair_lines, full_total, post = console_parts(full_out)
    total = full_total
    concatenated = {}
    same_in_each = {}
    together = os.path.join(work, "together-%d" % n)
    shutil.copytree(source, together)

    def put_simulated(d):
        for name, data in simulated.items():
            with open(os.path.join(d, run_sub, name), "wb") as fh:
                fh.write(data)
    put_simulated(together)
    seen_lines = []
    dropped = 0
    for k in range(1, n + 1):
        d = os.path.join(work, "shard-%d-%d" % (n, k))
        shutil.copytree(source, d)
        put_simulated(d)
        status, out, err = run([binary] + args + ["--shard", "%d/%d" % (k, n)], d)
        check(status == 0, "%s shard %d/%d: status %d\n%s" % (label, k, n, status, err.decode()))
        rd = os.path.join(d, run_sub)
        marks = [m for m in files_under(rd) if m.endswith(".done")]
        check(len(marks) == 1, "%s shard %d/%d: marks %s" % (label, k, n, marks))
        mark = read_mark(os.path.join(rd, marks[0]))
        for genre, name in mark["files"]:
            if genre in FOR_MERGE:
                if merge:
                    shutil.copy(os.path.join(rd, name), os.path.join(together, run_sub, name))
                continue
            with open(os.path.join(rd, name), "rb") as fh:
                data = fh.read()
            full_name = name
            if name not in written:
                full_name = next(w for w in written if shard_name(w, k) == name)
            if genre in WHOLE:
                same_in_each.setdefault(full_name, set()).add(data)
            else:
                if genre in HEADED and full_name in concatenated:
                    data = data.split(b"\n", 1)[1] if b"\n" in data else b""
                concatenated[full_name] = concatenated.get(full_name, b"") + data
            if merge:
                shutil.copy(os.path.join(rd, name), os.path.join(together, run_sub, name))
        if merge:
            shutil.copy(os.path.join(rd, marks[0]), os.path.join(together, run_sub, marks[0]))

        # The console: the full run's lines, the pair lines of this block
        # alone, counted from 1.
        s_pre, s_pairs, s_total, s_post = console_parts(out)
        check(s_pre == pre and s_post == post, "%s shard %d/%d: console" % (label, k, n))
        if pair_lines:
            check(s_total == len(s_pairs), "%s shard %d/%d: closing" % (label, k, n))
        check(s_total == mark["pairs"], "%s shard %d/%d: pairs in mark" % (label, k, n))
        for i, line in enumerate(s_pairs, 1):
            count, rest = line.split(b" ", 1)
            check(int(count) == i, "%s shard %d/%d: running count" % (label, k, n))
            seen_lines.append(rest)
        note = re.compile(rb"^Shard %d of %d: [^\n]*\n" % (k, n), re.M)
        check(len(note.findall(err)) == 1, "%s shard %d/%d: no block line" % (label, k, n))
        check(DROPPED.sub(b"", SUMMARY.sub(b"", note.sub(b"", err))) ==
              DROPPED.sub(b"", SUMMARY.sub(b"", full_err)),
              "%s shard %d/%d: standard error\n%s" % (label, k, n, err.decode()))
        dropped += dropped_count(err)
        total -= s_total
    check(total == 0, "%s %d shards: pair counts do not add up" % (label, n))
    check(dropped == dropped_count(full_err),
          "%s %d shards: links dropped to break loops do not add up" % (label, n))
    check(seen_lines == [l.split(b" ", 1)[1] for l in pair_lines],
          "%s %d shards: console pair lines" % (label, n))
    for name, data in written.items():
        if name in simulated:
            continue
        if name in same_in_each:
            check(same_in_each[name] == {data}, "%s %d shards: %s" % (label, n, name))
        elif name in concatenated:
            check(concatenated.get(name) == data, "%s %d shards: %s differs" % (label, n, name))
        else:
            by_merge[name] = data
    check(set(concatenated) | set(same_in_each) | (set(simulated) & set(written)) | set(by_merge)
          == set(written),
          "%s %d shards: files %s, full run %s" % (label, n, sorted(concatenated), sorted(written)))
    # What only the merge writes: the report and the pedigree of the whole run.
    check(not by_merge or merge, "%s %d shards: %s only from a merge" % (label, n, sorted(by_merge)))

    if merge:
        margs = [a for a in args if a not in ("-q", "--summary")]
        status, out, err = run([binary, "merge", str(n)] + margs, together)
        check(status == 0, "%s merge %d: status %d\n%s" % (label, n, status, err.decode()))
        merged = files_under(os.path.join(together, run_sub))
        for name, data in written.items():
            got = merged.get(name)
            if name.endswith(".html") and got is not None:
                got, data = report_body(got), report_body(data)
            check(got == data, "%s merge %d: %s" % (label, n, name))
        check(out.endswith(b"\n%d pairs have been found\ncompleted\n" % full_total),
              "%s merge %d: console\n%s" % (label, n, out.decode()))


def param_text(source, run_sub):
    path = os.path.join(source, run_sub, "param.txt")
    if not os.path.isfile(path):
        return ""
    with open(path, "rb") as fh:
        return fh.read().decode("utf-8", "replace")


def check_case(binary, label, source, args, work, merge=True, must_complete=False):
    run_sub = "."
    if "-C" in args:
        run_sub = args[args.index("-C") + 1]
    full_dir = os.path.join(work, "full")
    shutil.copytree(source, full_dir)
    status, out, err = run([binary] + args, full_dir)
    if status != 0:
        # A random case may be one the program refuses (status 1); an
        # end-to-end case that completes must complete here too.
        check(status == 1 and not must_complete,
              "%s: the run without shards ended with status %d\n%s" % (label, status, err.decode()))
        return False
    with open(os.path.join(work, "full.out"), "wb") as fh:
        fh.write(out)
    with open(os.path.join(work, "full.err"), "wb") as fh:
        fh.write(err)
    # Names the command line sets are the same in every shard: those shards
    # are merged by hand, not by the merge.
    explicit = any(a.startswith(("pair=", "without=", "mother=", "father=")) for a in args)
    # A run with assignments simulates: its shards read the levels of
    # `parentage simulate` (a run with cal_prob=0 or simulate=0 does not).
    simulate = re.search(rb"^Simulated [0-9]+ offspring", err, re.M) is not None and \
        any(k in " ".join(args) or k in param_text(source, run_sub)
            for k in ("assignments", "report", "pedigree"))
    for n in SPLITS:
        check_split(binary, label, source, args, run_sub, n, work, merge and not explicit, simulate)
    return True


def merge_failures(binary, work):
    """The merge refuses missing or changed shards, naming them."""
    src = os.path.join(work, "src")
    os.makedirs(src)
    shutil.copy(os.path.join(HERE, "..", "examples", "input.txt"), src)
    shutil.copy(os.path.join(HERE, "..", "examples", "param.txt"), src)
    for k in (1, 2, 3):
        status, _, err = run([binary, "--shard", "%d/3" % k], src)
        check(status == 0, "example shard %d: %s" % (k, err.decode()))
    os.remove(os.path.join(src, "pair.2.txt.done"))
    with open(os.path.join(src, "mother.3.txt"), "ab") as fh:
        fh.write(b"x\n")
    status, out, err = run([binary, "merge", "3"], src)
    check(status == 1, "merge with a missing shard: status %d" % status)
    check(b"Shard 2 of 3 cannot be merged: no completion mark pair.2.txt.done" in err,
          "merge: missing shard not named\n" + err.decode())
    check(b"Shard 3 of 3 cannot be merged: mother.3.txt has" in err,
          "merge: changed shard not named\n" + err.decode())
    check(b"Shard 1 of 3" not in err, "merge: shard 1 named\n" + err.decode())
    left = sorted(os.listdir(src))
    check(not any(n in left for n in ("pair.txt", "mother.txt", "father.txt", "without.txt"))
          and not any(n.endswith(".merging") for n in left), "merge wrote files: %s" % left)
    # A shard run again with other settings is refused too.
    status, _, err = run([binary, "--shard", "2/3", "--set", "max_incomp=3"], src)
    check(status == 0, "example shard 2 again: %s" % err.decode())
    status, _, err = run([binary, "--shard", "3/3"], src)
    status, out, err = run([binary, "merge", "3"], src)
    check(status == 1 and b"Shard 2 of 3 cannot be merged: its settings are not shard 1's "
          b"(max_incomp=3, shard 1: max_incomp=2)" in err, "merge: settings\n" + err.decode())
    # Without shard 1's mark, the others are checked against shard 2's, and
    # shard 1 alone is named.
    run([binary, "--shard", "2/3"], src)
    os.rename(os.path.join(src, "pair.1.txt.done"), os.path.join(src, "mark"))
    status, out, err = run([binary, "merge", "3"], src)
    check(status == 1 and err.count(b"cannot be merged") == 1 and
          b"Shard 1 of 3 cannot be merged: no completion mark" in err,
          "merge without shard 1's mark\n" + err.decode())
    os.rename(os.path.join(src, "mark"), os.path.join(src, "pair.1.txt.done"))
    # A shard that fails leaves no mark: its earlier mark is removed first.
    run([binary, "--shard", "2/3"], src)
    os.remove(os.path.join(src, "pair.2.txt"))
    os.mkdir(os.path.join(src, "pair.2.txt"))
    status, _, _ = run([binary, "--shard", "2/3"], src)
    check(status == 1, "a shard that cannot write its pair file: status %d" % status)
    check(not os.path.exists(os.path.join(src, "pair.2.txt.done")), "a failed shard left a mark")


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, cases_dir, work = os.path.abspath(argv[1]), argv[2], os.path.abspath(argv[3])
    count = int(argv[4]) if len(argv) > 4 else 40
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    passed, failed = 0, 0

    def attempt(label, fn):
        nonlocal passed, failed
        d = os.path.join(work, label)
        os.makedirs(d)
        start = time.time()
        try:
            if fn(d) is not False:
                passed += 1
            if time.time() - start > 5:
                print("slow: %s %.1f s" % (label, time.time() - start))
            shutil.rmtree(d)
        except Failure as e:
            failed += 1
            print("FAILED %s: %s" % (label, e))

    for name in sorted(os.listdir(cases_dir)):
        src = os.path.join(cases_dir, name)
        if not os.path.isdir(src) or not os.path.exists(os.path.join(src, "expected")):
            continue
        with open(os.path.join(src, "expected", "status")) as fh:
            if fh.read().strip() != "0":
                continue
        args = []
        if os.path.exists(os.path.join(src, "args")):
            with open(os.path.join(src, "args")) as fh:
                args = fh.read().splitlines()
        # Not a plain run: help, version, a shard itself, a command.
        if any(a in ("--help", "-V", "--shard", "merge", "convert", "simulate") for a in args):
            continue
        # Results sent to a device: nothing to compare, and a shard refuses
        # a pair file that is no file (its mark goes beside it).
        param = os.path.join(src, "param.txt")
        if os.path.isfile(param):
            with open(param, "rb") as fh:
                if b"=/dev/" in fh.read():
                    continue

        def one(d, src=src, args=args):
            clean = os.path.join(d, "case")
            shutil.copytree(src, clean, ignore=shutil.ignore_patterns("expected", "args"))
            return check_case(binary, name, clean, args, d, must_complete=True)
        attempt("case-" + name, one)

    for seed in range(differential.FIRST_SEED, differential.FIRST_SEED + count):
        def one(d, seed=seed):
            case = differential.make_case(seed)
            clean = os.path.join(d, "case")
            os.makedirs(clean)
            for fname, data in case.files().items():
                with open(os.path.join(clean, fname), "wb") as fh:
                    fh.write(data)
            for sub in case.dirs:
                os.mkdir(os.path.join(clean, sub))
            return check_case(binary, "seed %d" % seed, clean, ["--threads", str(1 + seed % 3)], d)
        attempt("seed-%d" % seed, one)

    whole = ["--assignments", "assignments.tsv", "--pedigree", "pedigree.tsv", "--report",
             "report.html", "--loci", "loci.tsv", "--simulate", "400"]
    for label, options, threads, more in (
            ("simulated", [], "3", []),
            ("simulated-exclusion", ["--cal-prob", "0"], "2", []),
            ("simulated-assignments", [], "2", whole)):
        def one(d, options=options, threads=threads, label=label, more=more):
            clean = os.path.join(d, "case")
            subprocess.run([sys.executable, os.path.join(HERE, "..", "bench", "simulate.py"), clean,
                            "--individuals", "700", "--loci", "12", "--seed", "5"] + options,
                           check=True, stdout=subprocess.DEVNULL, preexec_fn=cap)
            return check_case(binary, label, clean, ["--threads", threads, "-q"] + more, d,
                              must_complete=True)
        attempt(label, one)

    attempt("merge-failures", lambda d: merge_failures(binary, d))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
