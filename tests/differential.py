#!/usr/bin/env python3
"""Differential test: the `parentage` binary against the Python reference.

    python3 tests/differential.py PATH/TO/parentage [--only SEED]

Generates a fixed set of small random cases (parameter file and input table),
runs the binary and tests/reference/parentage_ref.py each in a fresh
temporary directory, and compares exit status, standard output, standard
error and every file left in the directory, byte for byte.
"""

import concurrent.futures
import difflib
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "reference", "parentage_ref.py")
CASES = 240
FIRST_SEED = 1000


# --------------------------------------------------------------------------
# Case generator


def weighted(r, pairs):
    total = sum(w for _, w in pairs)
    x = r.random() * total
    for value, w in pairs:
        x -= w
        if x < 0:
            return value
    return pairs[-1][0]


def number_text(r, value):
    """Other spellings of the same number, and now and then a number followed
    by other characters, which stops the run."""
    if isinstance(value, int):
        if r.random() < 0.2:
            return r.choice(["%dx" % value, "%d.0" % value, "%d,5" % value])
        return r.choice(["%+d" % value, "00%d" % value if value >= 0 else value])
    if isinstance(value, float):
        return r.choice(["%gE0" % value, "+%g" % value if value >= 0 else value,
                         ("%g" % value).lstrip("0") or "0"])
    return value


def param_entry(r, key, value):
    if r.random() < 0.08:
        value = number_text(r, value)
    form = r.random()
    if form < 0.6:
        return "#%s=%s" % (key, value)
    if form < 0.8:
        return "#%s = %s" % (key, value)
    if form < 0.9:
        return "# %s=%s   trailing words" % (key, value)
    return "#%s =%s" % (key, value)


class Case:
    def __init__(self, seed):
        self.seed = seed
        self.param = None  # text of param.txt, or None for no file
        self.table = ""
        self.crlf_param = False
        self.crlf_table = False
        self.dirs = []  # subdirectories made before the run

    def files(self):
        out = {}
        if self.param is not None:
            text = self.param.replace("\n", "\r\n") if self.crlf_param else self.param
            out["param.txt"] = text.encode("latin-1")
        table = self.table.replace("\n", "\r\n") if self.crlf_table else self.table
        out["input.txt"] = table.encode("latin-1")
        return out


def make_case(seed):
    r = random.Random(seed)
    case = Case(seed)
    defaults_only = r.random() < 0.05  # no param.txt at all

    # layout of the table
    if defaults_only:
        sep_name, sep = "tab", "\t"
        header = 1
        roles = ["sex", "birth", "death", "mother"]
        cols = {"sex": 2, "birth": 3, "death": 4, "mother": 5, "father": 0}
        nb_other = 0
        na = "?"
    else:
        sep_name = weighted(r, [("tab", 5), ("esp", 2.5), (";", 2.5), ("", 0.1)])
        sep = {"tab": "\t", "esp": " ", ";": ";", "": "\0"}[sep_name]
        header = r.choice([0, 1])
        roles = [k for k, p in (("sex", 0.85), ("birth", 0.75), ("death", 0.6),
                                ("mother", 0.7), ("father", 0.55)) if r.random() < p]
        if r.random() < 0.2:
            r.shuffle(roles)
        cols = {k: 0 for k in ("sex", "birth", "death", "mother", "father")}
        for i, k in enumerate(roles):
            cols[k] = 2 + i
        nb_other = weighted(r, [(0, 5), (1, 3), (2, 2)])
        na = weighted(r, [("?", 6), ("NA", 1.5), ("-", 1), ("0", 0.5), ("", 0.3),
                          ("missing_v", 0.4)])
        if sep == " " and na == "":
            na = "?"
    # a code longer than 8 characters is cut in the parameter file, and so is
    # every field but the identifiers: "missing_v" is missing in an allele or
    # date field, yet a declared parent of that name is not
    na_param, na = na, na[:8]
    n_loci = weighted(r, [(0, 0.5), (1, 1), (2, 1.5), (3, 2), (4, 2), (5, 1.5), (6, 1), (8, 1)])
    n = weighted(r, [(0, 0.4), (1, 0.4), (2, 0.6), (r.randint(3, 12), 4), (r.randint(13, 25), 3),
                     (r.randint(26, 40), 1.2)])
    big_dates = r.random() < 0.12
    short_rows = r.random() < 0.15
    empty_lines = r.random() < 0.12

    def miss():
        # a missing value as the table writes it
        if sep != " " and r.random() < 0.3:
            return ""
        if na_param != na and r.random() < 0.5:
            return na_param
        return na

    # individuals, founders first, later ones descending from earlier ones
    pools = [[100 + 2 * a for a in range(r.randint(1, 4))] for _ in range(n_loci)]
    p_missing = r.choice([0.0, 0.03, 0.1])
    inds = []
    for idx in range(n):
        ident = "i%d" % idx
        x = r.random()
        if x < 0.08:
            ident = "long_id_%d" % idx
        elif x < 0.12:
            ident = "a_really_long_identifier_%d" % idx
        elif x < 0.16 and inds:
            ident = r.choice(inds)["id"]
        elif x < 0.2 and na_param != na:
            ident = na_param
        sex = weighted(r, [("F", 35), ("M", 35), ("MISS", 9), ("f", 4), ("m", 3),
                           ("x", 3), ("female", 3), ("N", 2)])
        gen = 0 if idx < 3 or r.random() < 0.25 else r.randint(1, 4)
        birth = gen * 3 + r.randint(0, 2)
        death = None if r.random() < 0.7 else birth + r.randint(0, 12)
        if big_dates:
            birth += 20000
            death = None if death is None else death + 20000
        mum = dad = None
        older = [d for d in inds if d["gen"] < gen]
        if older and r.random() < 0.85:
            mum, dad = r.choice(older), r.choice(older)
        geno = []
        for loc in range(n_loci):
            for parent in (mum, dad):
                if parent is not None and r.random() < 0.95:
                    v = parent["geno"][2 * loc + r.randint(0, 1)]
                    if v is None:
                        v = r.choice(pools[loc])
                else:
                    v = r.choice(pools[loc])
                geno.append(None if r.random() < p_missing else v)
        inds.append({"id": ident, "sex": sex, "gen": gen, "birth": birth, "death": death,
                     "mum": mum, "dad": dad, "geno": geno})

    def declared(parent):
        x = r.random()
        if x < 0.5 and parent is not None:
            return parent["id"]
        if x < 0.65 and inds:
            return r.choice(inds)["id"]
        if x < 0.72:
            return "zz%d" % r.randint(0, 9)
        if x < 0.8:
            return "NA"
        return miss()

    def date_text(v):
        if v is None or r.random() < 0.1:
            return miss() if r.random() < 0.85 else "-1"
        return str(v)

    lines = []
    if header:
        lines.append(sep.join(["id"] + ["c%d" % c for c in range(2, 2 + len(roles) + nb_other
                                                                 + 2 * n_loci)]))
    for ind in inds:
        fields = [ind["id"]]
        for k in roles:
            if k == "sex":
                fields.append(miss() if ind["sex"] == "MISS" else ind["sex"])
            elif k == "birth":
                fields.append(date_text(ind["birth"]))
            elif k == "death":
                fields.append(date_text(ind["death"]))
            elif k == "mother":
                fields.append(declared(ind["mum"]))
            else:
                fields.append(declared(ind["dad"]))
        for _ in range(nb_other):
            fields.append(weighted(r, [("o%d" % r.randint(0, 99), 8), ("otherlong12", 1),
                                       ("" if sep != " " else "z", 1)]))
        for v in ind["geno"]:
            fields.append(miss() if v is None else str(v))
        if sep == " ":
            fields = [f if f != "" else (na or "?") for f in fields]
        elif r.random() < 0.03:
            fields = [" " + f for f in fields]
        if short_rows and len(fields) > 1 and r.random() < 0.25:
            fields = fields[:max(1, len(fields) - r.randint(1, 3))]
        if r.random() < 0.05 and len(fields) < 30:
            fields.append("extra")
        line = sep.join(fields)
        if sep == " " and r.random() < 0.25:
            line = "  " + line.replace(" ", "   ") + " "
        lines.append(line)
        if empty_lines and r.random() < 0.15:
            lines.append("")
    if r.random() < 0.03 and len(lines) > 1:
        lines.insert(r.randint(1, len(lines) - 1), sep.join(["", "F", "1"]))
    if r.random() < 0.03 and len(lines) > 1:
        lines.insert(r.randint(1, len(lines) - 1), "   ")
    table = "\n".join(lines)
    if lines and r.random() < 0.8:
        table += "\n"
    if r.random() < 0.1:
        table += "\n" * r.randint(1, 2)
    case.table = table
    case.crlf_table = r.random() < 0.15
    if defaults_only:
        return case

    # parameters
    rows = len(inds)
    entries = []
    late = []  # entries that must override earlier ones of the same keyword

    def add(key, value, last=False):
        (late if last else entries).append(param_entry(r, key, value))

    if sep_name != "tab" or r.random() < 0.5:
        add("separator", sep_name)
    if header != 1 or r.random() < 0.5:
        add("header", header if header == 0 or r.random() < 0.8 else r.choice([2, -1]))
    if na_param != "?" or r.random() < 0.3:
        add("missing_data", na_param)
    if r.random() < 0.05:
        add("input", "./input.txt")
    col_keys = {"sex": "sexe_col", "birth": "birth_col", "death": "death_col",
                "mother": "mother_col", "father": "father_col"}
    bad_cols = r.random() < 0.03
    for k, key in col_keys.items():
        v = cols[k]
        add(key, v)
    if bad_cols:
        add(col_keys[r.choice(list(col_keys))], r.choice([7, -1, 6, 2]), last=True)
    if nb_other or r.random() < 0.3:
        add("nb_other_col", nb_other)
    add("nb_loci", weighted(r, [(n_loci, 7), (n_loci + r.randint(1, 3), 1.5),
                                (max(0, n_loci - r.randint(1, 2)), 1.5)]))
    pop = weighted(r, [(rows, 4), (max(0, rows - r.randint(1, 3)), 2),
                       (rows + r.randint(1, 5), 2), (None, 1 if rows <= 12 else 0)])
    if pop is not None:
        add("pop_size", pop)
    big = n <= 10
    mi = weighted(r, [(-1, 0.2), (0, 3), (1, 3), (2, 2), (3, 1), (None, 1 if big else 0)])
    if mi is not None:
        add("max_incomp", mi)
    mm = weighted(r, [(0, 2), (1, 2), (2, 2), (3, 1), (-1, 0.2), (None, 2)])
    if mm is not None:
        add("max_missing", mm)
    add("cal_prob", weighted(r, [(0, 4), (1, 5), (2, 0.2)]))
    for key, values in (("silence", [0, 1, 3]), ("sampling_rate", [1, 0.5, 0.9]),
                        ("error_rate", [0, 0.01, 0.2, 1]), ("age_dif_F", [0, 1, 2, 3]),
                        ("age_dif_M", [0, 1, 2, 3.5]), ("age_dif2_F", [-2, -1, 0, 1, 2]),
                        ("age_dif2_M", [-2, -1, 0, 1, 2])):
        if r.random() < 0.6:
            add(key, r.choice(values))
    for key in ("age_max_F", "age_max_M"):
        if r.random() < 0.25:
            add(key, r.choice([0, 1, 2, 3, 4.5]))

    # result names, and the rarer ways a run can stop early
    names = {"pair": "pair.txt", "without": "without.txt", "mother": "mother.txt",
             "father": "father.txt"}
    if r.random() < 0.1:
        names = {k: "res_%s.out" % k for k in names}
        for k, v in names.items():
            add(k, v)
    x = r.random()
    if x < 0.03:
        key = r.choice(list(names))
        add(key, r.choice(["input.txt", "./input.txt"]), last=True)
    elif x < 0.06:
        keys = list(names)
        a, b = sorted(r.sample(range(4), 2))
        add(keys[b], r.choice(["./" + names[keys[a]], "sub/../" + names[keys[a]]]), last=True)
    elif x < 0.08:
        add(r.choice(list(names)), "nodir/out.txt", last=True)
    elif x < 0.09:
        add("input", "no_such_table.txt")
    elif x < 0.1:
        case.dirs.append("sub")
        add(r.choice(list(names)), "sub/res.txt", last=True)
    elif x < 0.13:
        key, value = r.choice([("nb_loci", -2), ("pop_size", -1), ("nb_other_col", -3),
                               ("error_rate", 1.5), ("error_rate", -0.25),
                               ("sampling_rate", 0), ("sampling_rate", 1.2)])
        add(key, value, last=True)
        if r.random() < 0.5:
            add("sampling_rate", r.choice([0, 2, -0.5]), last=True)
    elif x < 0.16:
        add(r.choice(["max_incomp", "pop_size", "error_rate", "silence"]), "abc", last=True)

    if r.random() < 0.1:
        entries.append(r.choice(["#", "#NB_LOCI=1", "#nb_loci_and_more_words=1",
                                 "#input = input.txt and words", "#unknown_key=5"]))
    if r.random() < 0.03:
        late.append("#" + r.choice(["silence", "max_missing", "age_dif_F"]) + "=")

    r.shuffle(entries)
    text = []
    for e in entries + late:
        if r.random() < 0.1:
            text.append("a comment line without any entry")
        text.append(e)
    param = "\n".join(text)
    if r.random() < 0.85 and not param.endswith("="):
        param += "\n"
    case.param = param
    case.crlf_param = r.random() < 0.15
    return case


# --------------------------------------------------------------------------
# Running and comparing


def run_in_dir(command, case):
    with tempfile.TemporaryDirectory(prefix="parentage-diff-") as d:
        for name, data in case.files().items():
            with open(os.path.join(d, name), "wb") as fh:
                fh.write(data)
        for sub in case.dirs:
            os.mkdir(os.path.join(d, sub))
        try:
            proc = subprocess.run(command, cwd=d, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            status, stdout, stderr = str(proc.returncode), proc.stdout, proc.stderr
        except subprocess.TimeoutExpired as stopped:
            status, stdout, stderr = "no end after 120 s", stopped.stdout or b"", stopped.stderr or b""
        files = {}
        for root, _, names in os.walk(d):
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as fh:
                    files[os.path.relpath(path, d)] = fh.read()
    result = [("exit status", status.encode() + b"\n"),
              ("standard output", stdout), ("standard error", stderr)]
    for name in sorted(files):
        result.append(("file " + name, files[name]))
    return result


def compare(binary, seed):
    case = make_case(seed)
    got = run_in_dir([binary], case)
    want = run_in_dir([sys.executable, REFERENCE], case)
    if got == want:
        return None
    got_d, want_d = dict(got), dict(want)
    for name in list(dict.fromkeys([k for k, _ in want] + [k for k, _ in got])):
        a, b = want_d.get(name), got_d.get(name)
        if a != b:
            return case, name, a, b
    return case, "?", None, None


def show(text):
    return text.replace("\r", "\\r")


def report(failure):
    case, name, want, got = failure
    print("Mismatch in case seed %d (%s)" % (case.seed, name))
    print("--- param.txt%s" % (" (CRLF line ends)" if case.crlf_param else ""))
    print("(none)" if case.param is None else case.param)
    print("--- input.txt%s" % (" (CRLF line ends)" if case.crlf_table else ""))
    print(show(case.table))
    if case.dirs:
        print("--- directories made before the run: %s" % " ".join(case.dirs))
    a = [] if want is None else want.decode("latin-1").splitlines(keepends=True)
    b = [] if got is None else got.decode("latin-1").splitlines(keepends=True)
    print("--- diff of %s (reference%s, binary%s)" % (
        name, " missing" if want is None else "", " missing" if got is None else ""))
    for line in difflib.unified_diff(a, b, "reference", "binary"):
        sys.stdout.write(show(line) if line.endswith("\n") else show(line) + "\n")


def main(argv):
    if len(argv) < 2:
        print("usage: differential.py PATH/TO/parentage [--only SEED | --seeds FIRST COUNT]",
              file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[1])
    seeds = list(range(FIRST_SEED, FIRST_SEED + CASES))
    if len(argv) >= 4 and argv[2] == "--only":
        seeds = [int(argv[3])]
    if len(argv) >= 5 and argv[2] == "--seeds":
        seeds = list(range(int(argv[3]), int(argv[3]) + int(argv[4])))
    workers = max(2, min(16, os.cpu_count() or 2))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda s: compare(binary, s), seeds))
    failures = [f for f in results if f is not None]
    if failures:
        report(failures[0])
        print("failing seeds: %s" % " ".join(str(f[0].seed) for f in failures))
    print("%d passed, %d failed" % (len(results) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
