#!/usr/bin/env python3
"""Runs on genotype files against runs on the input table.

    genotype_files.py PARENTAGE VCF_COPIE|none CASES WORK

With `none` (a build without htslib) only the PLINK sets are tried.

For end-to-end cases of CASES, the case's table is written again with its
alleles numbered 1, 2, ... at each locus (as a VCF numbers them), and the
same population as a life-history table beside a plain VCF, a bgzipped VCF
and a BCF (made from the plain one by the htslib helper VCF_COPIE), and as
a PLINK .bed/.bim/.fam set (with the life table, and alone with the .fam's
roles; both on a two-allele version of the table). `parentage convert` of
the plain VCF must give a table whose run has the same result files. The samples are put in
another order than the table's rows, so that they are matched by name. Each
run on files must give the same console, exit status and result files, byte
for byte, as the run on the table it was made from.

Then broken files: each run must stop with status 1, a message naming the
file, and no result file written or changed.

Everything is written under WORK; no file there is larger than a few kB.
"""
import copy
import os
import re
import resource
import shutil
import subprocess
import sys

CASES_EQUIVALENCE = [
    "likelihood_family",
    "exclusion_family",
    "likelihood_sampling",
    "likelihood_many_loci",
    "markers_table",
    "likelihood_tiny_sampling",
    "../../examples",
]
ROLES = [("sexe_col", 2, "sex"), ("birth_col", 3, "birth"), ("death_col", 4, "death"),
         ("mother_col", 5, "mother"), ("father_col", 0, "father")]

failures = []


def settings(text):
    """The #keyword=value entries of a simple parameter file."""
    r = {}
    for m in re.finditer(r"#\s*([A-Za-z0-9_]+)\s*=\s*(\S*)", text):
        r[m.group(1)] = m.group(2)
    return r


def read_table(folder):
    """The case's table: header, rows, layout."""
    param = open(os.path.join(folder, "param.txt"), encoding="utf-8").read()
    p = settings(param)
    assert p.get("separator", "tab") == "tab" and p.get("header", "1") == "1"
    missing = p.get("missing_data", "?")
    text = open(os.path.join(folder, p.get("input", "input.txt")), encoding="utf-8-sig").read()
    lines = [l.rstrip("\r") for l in text.split("\n")]
    lines = [l for l in lines if l != ""]
    roles = {}
    for key, default, name in ROLES:
        c = int(p.get(key, default))
        if c:
            roles[c] = name
    leading = 1 + len(roles)
    others = int(p.get("nb_other_col", 0))
    individuals = []
    for l in lines[1:]:
        f = l.split("\t")
        ind = {"id": f[0], "autres": f[leading:leading + others]}
        for c, name in roles.items():
            ind[name] = f[c - 1]
        g = f[leading + others:]
        if len(g) % 2:
            g = g[:-1]
        ind["g"] = [None if a in ("", missing) else int(a) for a in g]
        individuals.append(ind)
    header_line = lines[0].split("\t")
    return {
        "param": param,
        "manquant": missing,
        "roles": [roles[c] for c in sorted(roles)],
        "noms_autres": header_line[leading:leading + others],
        "individus": individuals,
        "loci": len(individuals[0]["g"]) // 2,
    }


def renumber(t, two):
    """Alleles numbered 1, 2, ... by first appearance at each locus; with
    `deux`, the first allele 1 and every other 2, a heterozygote written 1 2
    and a half-missing call missing (what a .bed can hold)."""
    for k in range(t["loci"]):
        rank = {}
        for ind in t["individus"]:
            for j in (2 * k, 2 * k + 1):
                a = ind["g"][j]
                if a is not None and a not in rank:
                    rank[a] = len(rank) + 1
        for ind in t["individus"]:
            a, b = ind["g"][2 * k], ind["g"][2 * k + 1]
            a = None if a is None else rank[a]
            b = None if b is None else rank[b]
            if two:
                if a is None or b is None:
                    a = b = None
                else:
                    a, b = sorted((min(a, 2), min(b, 2)))
            ind["g"][2 * k], ind["g"][2 * k + 1] = a, b


def write_table(t, path, roles):
    m = t["manquant"]
    with open(path, "w", encoding="utf-8") as f:
        header = ["id"] + roles + t["noms_autres"]
        for k in range(t["loci"]):
            header += ["L%d_1" % k, "L%d_2" % k]
        f.write("\t".join(header) + "\n")
        for ind in t["individus"]:
            fields = [ind["id"]] + [ind.get(r, m) for r in roles] + ind["autres"]
            fields += [m if a is None else str(a) for a in ind["g"]]
            f.write("\t".join(fields) + "\n")


def write_life_table(t, path):
    """The life table: its columns in another order than the table's, the
    header in capitals for one of them, comma-separated."""
    columns = list(reversed(t["roles"])) + ["ID"] + t["noms_autres"]
    with open(path, "w", encoding="utf-8") as f:
        f.write(",".join(columns) + "\n")
        for ind in t["individus"]:
            fields = [ind[r] for r in reversed(t["roles"])] + [ind["id"]] + ind["autres"]
            f.write(",".join(fields) + "\n")


def file_order(t):
    """The samples in the genotype files: the table's rows, the last first."""
    return list(reversed(t["individus"]))


def write_vcf(t, path):
    samples = file_order(t)
    with open(path, "w", encoding="utf-8") as f:
        f.write("##fileformat=VCFv4.2\n##contig=<ID=1>\n")
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t")
        f.write("\t".join(i["id"] for i in samples) + "\n")
        bases = "ACGT"
        for k in range(t["loci"]):
            n = max([a for i in t["individus"] for a in i["g"][2 * k:2 * k + 2] if a] + [1])
            alt = ",".join("<A%d>" % a for a in range(2, n + 1)) if n > 1 else "."
            fields = ["1", str(100 * (k + 1)), "L%d" % k, bases[k % 4], alt, ".", "PASS", ".",
                      "GT"]
            for i in samples:
                a, b = i["g"][2 * k], i["g"][2 * k + 1]
                # Phased and unphased calls alike.
                sep = "|" if k % 2 else "/"
                fields.append(("." if a is None else str(a - 1)) + sep +
                              ("." if b is None else str(b - 1)))
            f.write("\t".join(fields) + "\n")


def write_plink(t, prefix, fam_roles):
    samples = file_order(t)
    with open(prefix + ".fam", "w", encoding="utf-8") as f:
        for i in samples:
            sex = {"F": "2", "M": "1"}.get(i.get("sex", "?")[:1], "0") if fam_roles else "0"
            father = i.get("father", t["manquant"]) if fam_roles else "0"
            mother = i.get("mother", t["manquant"]) if fam_roles else "0"
            father = "0" if father in ("", t["manquant"]) else father
            mother = "0" if mother in ("", t["manquant"]) else mother
            f.write("fam %s %s %s %s -9\n" % (i["id"], father, mother, sex))
    with open(prefix + ".bim", "w", encoding="utf-8") as f:
        for k in range(t["loci"]):
            f.write("1\tL%d\t0\t%d\tT\tC\n" % (k, 100 * (k + 1)))
    code = {(2, 2): 0, None: 1, (1, 2): 2, (1, 1): 3}
    with open(prefix + ".bed", "wb") as f:
        f.write(bytes([0x6C, 0x1B, 0x01]))
        for k in range(t["loci"]):
            data = bytearray((len(samples) + 3) // 4)
            for s, i in enumerate(samples):
                a, b = i["g"][2 * k], i["g"][2 * k + 1]
                c = code[None if a is None else (a, b)]
                data[s // 4] |= c << (2 * (s % 4))
            f.write(bytes(data))


def run_in(binary, folder):
    """The run in `dossier`: status, console and every file it wrote."""
    before = set(os.listdir(folder))
    r = subprocess.run([binary], cwd=folder, capture_output=True, stdin=subprocess.DEVNULL,
                       timeout=120)
    result = {"status": str(r.returncode), "stdout": r.stdout, "stderr": r.stderr}
    for name in set(os.listdir(folder)) - before:
        result[name] = open(os.path.join(folder, name), "rb").read()
    return result


def compare(name, reference, attempt):
    for key in sorted(set(reference) | set(attempt)):
        if reference.get(key) != attempt.get(key):
            failures.append("%s: %s differs from the run on the table" % (name, key))
            sys.stderr.write("--- table %s\n%r\n--- files\n%r\n" %
                             (key, reference.get(key, b"")[:400], attempt.get(key, b"")[:400]))


def convert(binary, case, d, reference, args):
    """`parentage convert` on the files of `d`, then a run on the table it
    wrote with the lines it printed: the same result files."""
    r = subprocess.run([binary, "convert"] + args + ["-o", "table.txt"], cwd=d,
                       capture_output=True, timeout=120)
    if r.returncode != 0:
        failures.append("%s convert: status %d, %r" % (case, r.returncode, r.stderr))
        return
    for name in set(os.listdir(d)) - {"param.txt", "g.vcf", "life.csv", "table.txt"}:
        os.remove(os.path.join(d, name))
    param = open(os.path.join(d, "param.txt"), encoding="utf-8").read()
    param = param.replace("#vcf=", "vcf: ").replace("#life=", "life: ")
    with open(os.path.join(d, "param.txt"), "w", encoding="utf-8") as f:
        f.write(param + r.stdout.decode())
    attempt = run_in(binary, d)
    console = ("status", "stdout", "stderr")
    compare(case + " convert", {k: v for k, v in reference.items() if k not in console},
             {k: v for k, v in attempt.items() if k not in console})


def prepare(work, name, param, more=""):
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    with open(os.path.join(d, "param.txt"), "w", encoding="utf-8") as f:
        f.write(param + "\n" + more)
    return d


def equivalence(binary, copied, cases, work):
    for case in CASES_EQUIVALENCE:
        source = os.path.join(cases, case)
        # Every allele value.
        t = read_table(source)
        if case == "../../examples":
            # With the simulation of confidence levels: the same levels and
            # assignments whatever order the files give the alleles in.
            t["param"] += "\n#assignments=assignments.tsv\n#simulate=400\n"
        renumber(t, False)
        d = prepare(work, os.path.basename(case) + "-table", t["param"], "#input=input.txt\n")
        write_table(t, os.path.join(d, "input.txt"), t["roles"])
        reference = run_in(binary, d)
        if reference["status"] != "0":
            failures.append("%s: the run on the table failed" % case)
        forms = []
        if copied != "none":
            forms = [("vcf", "g.vcf", None), ("vcfgz", "g.vcf.gz", "wz"), ("bcf", "g.bcf", "wb")]
        for form, file, mode in forms:
            d = prepare(work, os.path.basename(case) + "-" + form, t["param"],
                         "#vcf=%s\n#life=life.csv\n" % file)
            write_life_table(t, os.path.join(d, "life.csv"))
            write_vcf(t, os.path.join(d, "g.vcf"))
            if mode:
                subprocess.run([copied, os.path.join(d, "g.vcf"), os.path.join(d, file), mode],
                               check=True)
                os.remove(os.path.join(d, "g.vcf"))
            compare(case + " " + form, reference, run_in(binary, d))
            if form == "vcf":
                convert(binary, case, d, reference, ["--vcf", "g.vcf", "--life", "life.csv"])

        # Two alleles a locus, for the .bed.
        t = read_table(source)
        renumber(t, True)
        table = t
        if case == "../../examples":
            # The heterozygotes written "2 1" in the table, which meets the
            # alleles in another order than the .bed: the simulation must
            # not follow that order.
            t["param"] += "\n#assignments=assignments.tsv\n#simulate=400\n"
            table = copy.deepcopy(t)
            for ind in table["individus"]:
                g = ind["g"]
                for j in range(0, len(g), 2):
                    if g[j] == 1 and g[j + 1] == 2:
                        g[j], g[j + 1] = 2, 1
        d = prepare(work, os.path.basename(case) + "-table2", t["param"], "#input=input.txt\n")
        write_table(table, os.path.join(d, "input.txt"), t["roles"])
        reference = run_in(binary, d)
        d = prepare(work, os.path.basename(case) + "-bed", t["param"], "#bed=g\n#life=life.csv\n")
        write_life_table(t, os.path.join(d, "life.csv"))
        write_plink(t, os.path.join(d, "g"), False)
        compare(case + " bed", reference, run_in(binary, d))

        # The .fam's roles alone: sex, and the parents it names.
        roles = [r for r in ("sex", "mother", "father") if r in t["roles"]
                 and any(i[r] not in ("", t["manquant"]) for i in t["individus"])]
        cols = {r: 0 for r in ("sexe_col", "birth_col", "death_col", "mother_col", "father_col")}
        for c, r in enumerate(roles):
            cols[{"sex": "sexe_col", "mother": "mother_col", "father": "father_col"}[r]] = c + 2
        t["noms_autres"] = []
        for i in t["individus"]:
            i["autres"] = []
            if "sex" in i and i["sex"][:1] not in ("F", "M"):
                i["sex"] = t["manquant"]
            for r in ("mother", "father"):
                if i.get(r) == "":
                    i[r] = t["manquant"]
        extra = "".join("#%s=%d\n" % kv for kv in cols.items()) + "#nb_other_col=0\n"
        d = prepare(work, os.path.basename(case) + "-fam", t["param"], extra + "#bed=g.bed\n")
        write_plink(t, os.path.join(d, "g"), True)
        attempt = run_in(binary, d)
        # Without a life table the samples' order is the population's.
        t["individus"] = file_order(t)
        d = prepare(work, os.path.basename(case) + "-table3", t["param"],
                     extra + "#input=input.txt\n")
        write_table(t, os.path.join(d, "input.txt"), roles)
        compare(case + " fam", run_in(binary, d), attempt)
        # The table that convert writes from the .bed is that table itself.
        fam = os.path.join(work, os.path.basename(case) + "-fam")
        r = subprocess.run([binary, "convert", "--bed", "g", "-o", "table.txt"], cwd=fam,
                           capture_output=True, timeout=120)
        if r.returncode != 0 or open(os.path.join(fam, "table.txt"), "rb").read() != open(
                os.path.join(d, "input.txt"), "rb").read():
            failures.append("%s convert --bed: not the table the .bed was made from" % case)


def example(binary, cases, work):
    """The README's worked example: the bundled deer.vcf and life.tsv give
    what the bundled table gives."""
    ex = os.path.join(cases, "..", "..", "examples")
    param = open(os.path.join(ex, "param.txt"), encoding="utf-8").read()
    d = prepare(work, "example-table", param)
    shutil.copy(os.path.join(ex, "input.txt"), d)
    reference = run_in(binary, d)
    d = prepare(work, "example-vcf", param, "#vcf=deer.vcf\n#life=life.tsv\n")
    for f in ("deer.vcf", "life.tsv"):
        shutil.copy(os.path.join(ex, f), d)
    compare("examples/deer.vcf", reference, run_in(binary, d))


def file(d, name, contents):
    mode = "wb" if isinstance(contents, bytes) else "w"
    with open(os.path.join(d, name), mode) as f:
        f.write(contents)


VCF_HEADER = ("##fileformat=VCFv4.2\n##contig=<ID=1>\n"
            '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB\tC\n")
VCF_LINE = "1\t%d\t.\tA\tC\t.\t.\t.\tGT\t0/1\t1/1\t0/0\n"
LIFE = "id\tsex\tbirth\nA\tF\t2000\nB\tM\t2000\nC\t?\t2005\n"
FAM = "f A 0 0 2 -9\nf B 0 0 1 -9\nf C B A 0 -9\n"
BIM = "1\ts1\t0\t100\tA\tC\n1\ts2\t0\t200\tA\tC\n"
BED = bytes([0x6C, 0x1B, 0x01, 0b00101100, 0b00111001])


def broken(binary, work, readable_vcf):
    """Each broken file: status 1, the file named with what is wrong, and
    the result files as they were."""
    vcf = VCF_HEADER + "".join(VCF_LINE % (100 * k) for k in range(1, 4))
    case = [
        ("bed truncated", {"g.bed": BED[:-1], "g.bim": BIM, "g.fam": FAM}, "#bed=g\n",
         "g.bed is truncated"),
        ("bed magic", {"g.bed": b"\x6c\x1c\x01" + BED[3:], "g.bim": BIM, "g.fam": FAM},
         "#bed=g\n", "g.bed: not a PLINK 1 binary genotype file (it starts with 6c 1c 01"),
        ("bed sample-major", {"g.bed": b"\x6c\x1b\x00" + BED[3:], "g.bim": BIM, "g.fam": FAM},
         "#bed=g\n", "g.bed: sample-major"),
        ("fam short", {"g.bed": BED[:3] + bytes(4), "g.bim": BIM, "g.fam": FAM}, "#bed=g\n",
         "g.fam lists fewer samples than the .bed holds (5 to 8)"),
        ("fam duplicate", {"g.bed": BED, "g.bim": BIM, "g.fam": FAM.replace("f C", "f A")},
         "#bed=g\n", 'Duplicate sample identifier in g.fam: "A" at lines 1 and 3'),
        ("vcf without GT", {"g.vcf": vcf.replace("##FORMAT=<ID=GT", "##FORMAT=<ID=DP")
                            .replace("\tGT\t", "\tDP\t").replace("0/1", "3").replace("1/1", "4")
                            .replace("0/0", "5").replace("Type=String", "Type=Integer")},
         "#vcf=g.vcf\n", "g.vcf: no GT field"),
        ("vcf duplicate", {"g.vcf": vcf.replace("\tB\tC\n", "\tB\tA\n")}, "#vcf=g.vcf\n",
         'Duplicate sample name in g.vcf: "A"'),
        ("vcf not one", {"g.vcf": "id\tsex\nA\tF\n"}, "#vcf=g.vcf\n", "g.vcf: not a VCF"),
        ("life without id", {"g.vcf": vcf, "life.tsv": LIFE.replace("id\t", "name\t")},
         "#vcf=g.vcf\n#life=life.tsv\n", "life.tsv, line 1: no id column in the header"),
        ("life duplicate", {"g.vcf": vcf, "life.tsv": LIFE.replace("C\t?", "A\t?")},
         "#vcf=g.vcf\n#life=life.tsv\n", 'Duplicate identifier in life.tsv: "A" at lines 2 and 4'),
        ("life long row", {"g.vcf": vcf, "life.tsv": LIFE.replace("2005", "2005\tx")},
         "#vcf=g.vcf\n#life=life.tsv\n", "life.tsv, line 4: 4 fields, but the header names 3"),
        ("life alone", {"life.tsv": LIFE}, "#life=life.tsv\n", "set #vcf or #bed too"),
        ("vcf and bed", {"g.vcf": vcf}, "#vcf=g.vcf\n#bed=g\n", "a run reads one genotype file"),
        ("vcf missing", {}, "#vcf=none.vcf\n", "none.vcf: No such file or directory"),
        ("result is the vcf", {"g.vcf": vcf}, "#vcf=g.vcf\n#pair=g.vcf\n",
         "Result file g.vcf is the same file as the genotype file g.vcf"),
        # read as something else without a word, before
        ("vcf allele beyond ALT", {"g.vcf": vcf.replace("1/1", "7/7", 1)}, "#vcf=g.vcf\n",
         "g.vcf, line 5, variant 1 at 1:100: sample B has the call 7/7, whose allele 7 is not "
         "one of the site's 2 alleles"),
        ("vcf extra column", {"g.vcf": vcf.replace("0/0\n", "0/0\t0/1\n", 2)}, "#vcf=g.vcf\n",
         "g.vcf, line 5, variant 1 at 1:100: 13 columns, but the #CHROM line names 9 and 3 "
         "samples (12 columns)"),
        ("vcf missing column", {"g.vcf": vcf.replace("\t0/0\n", "\n")}, "#vcf=g.vcf\n",
         "g.vcf, line 5, variant 1 at 1:100: 11 columns"),
        ("vcf variant twice", {"g.vcf": vcf + VCF_LINE % 200}, "#vcf=g.vcf\n",
         "Duplicate variant in g.vcf: 1:200 with the same alleles is given twice (variants 2 "
         "and 4)"),
        ("bim variant twice", {"g.bed": BED, "g.bim": BIM.replace("s2\t0\t200", "s1\t0\t200"),
                               "g.fam": FAM}, "#bed=g\n",
         'Duplicate variant in g.bim: "s1" (1:200 A/C) at lines 1 and 2'),
    ]
    for name, files, param, message in case:
        if not readable_vcf and ("g.vcf" in files or "#vcf=" in param):
            continue
        d = prepare(work, "bad-" + name.replace(" ", "_"), param)
        for f, c in files.items():
            file(d, f, c)
        # A previous run's results, which must stay as they are.
        file(d, "mother.txt", "previous run\n")
        before = {f: open(os.path.join(d, f), "rb").read() for f in os.listdir(d)}
        r = subprocess.run([binary], cwd=d, capture_output=True, stdin=subprocess.DEVNULL,
                           timeout=60)
        after = {f: open(os.path.join(d, f), "rb").read() for f in os.listdir(d)}
        err = r.stderr.decode("utf-8", "replace")
        if r.returncode != 1:
            failures.append("%s: status %d, not 1" % (name, r.returncode))
        if message not in err:
            failures.append("%s: no message %r in %r" % (name, message, err))
        if before != after:
            failures.append("%s: files changed: %s" %
                          (name, sorted(set(before.items()) ^ set(after.items()))))
        if "AddressSanitizer" in err or "runtime error" in err:
            failures.append("%s: sanitizer report" % name)


def fam_sex_letters(binary, work):
    """Sex codes a .fam does not use (M and F letters) give unknown sex, as
    before, and are now named as the table's are."""
    d = prepare(work, "fam-sex-letters", "#bed=g\n")
    fam = FAM.replace(" 2 -9", " F -9").replace(" 1 -9", " M -9")
    for f, c in {"g.bed": BED, "g.bim": BIM, "g.fam": fam}.items():
        file(d, f, c)
    r = subprocess.run([binary], cwd=d, capture_output=True, stdin=subprocess.DEVNULL,
                       timeout=60)
    expected = ('Other sex codes in the sex column of g.fam (column 5): "F" (1), "M" (1), the '
                "first at line 1; these codes give unknown sex (2 individuals)")
    if r.returncode != 0 or expected not in r.stderr.decode():
        failures.append("fam sex letters: status %d, %r" % (r.returncode, r.stderr))


def damaged_bcf(binary, copied, work):
    """An uncompressed one-variant BCF whose GT type byte is not a whole
    number's (htslib would end the process), or with a negative GT byte:
    status 1 and the variant named."""
    d = prepare(work, "bcf-damaged", "#vcf=g.bcf\n#nb_loci=1\n")
    file(d, "one.vcf", VCF_HEADER + VCF_LINE % 100)
    subprocess.run([copied, os.path.join(d, "one.vcf"), os.path.join(d, "one.bcf"), "wbu"],
                   check=True)
    whole = bytearray(open(os.path.join(d, "one.bcf"), "rb").read())
    at = whole.rfind(b"\x21")  # GT: int8, one value a sample... two here (0x21)
    for label, offset, value, message in (
            ("type", 0, 0x27, "g.bcf, variant 1 at 1:100: its GT values are not whole numbers"),
            ("negative", 1, 0xF0, "g.bcf, variant 1 at 1:100: sample A has the call (-16)/1")):
        damaged = bytearray(whole)
        damaged[at + offset] = value
        file(d, "g.bcf", bytes(damaged))
        r = subprocess.run([binary, "-q"], cwd=d, capture_output=True, stdin=subprocess.DEVNULL,
                           timeout=60)
        if r.returncode != 1 or message.encode() not in r.stderr:
            failures.append("damaged BCF (%s): status %d, %r" % (label, r.returncode, r.stderr))


def through_fifos(binary, copied, work):
    """Genotype files given as FIFOs are read once, never opened again: a
    VCF with a sample named twice at 1 and 4 threads, a cut bgzipped VCF at
    4 threads (the paths that read the file again for their message), and a
    .bed, whose run gives the regular file's results."""
    def run_fed(d, fifo, data, args):
        path = os.path.join(d, fifo)
        os.mkfifo(path)
        p = subprocess.Popen([binary] + args, cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        with open(path, "wb") as f:
            f.write(data)
        try:
            out, err = p.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return None, b"no end within 60 s"
        os.remove(path)
        return p.returncode, err

    d = prepare(work, "fifos", "")
    vcf = VCF_HEADER + "".join(VCF_LINE % (100 * k) for k in range(1, 4))
    if copied != "none":
        for t in ("1", "4"):
            status, err = run_fed(d, "dup.vcf", vcf.replace("\tB\tC\n", "\tB\tA\n").encode(),
                                  ["--vcf", "dup.vcf", "-t", t])
            if status != 1 or b'Duplicate sample name in dup.vcf: "A"' not in err:
                failures.append("FIFO VCF, a sample twice, %s threads: %s %r" % (t, status, err))
        file(d, "g.vcf", vcf * 1)
        subprocess.run([copied, os.path.join(d, "g.vcf"), os.path.join(d, "g.vcf.gz"), "wz"],
                       check=True)
        cut = open(os.path.join(d, "g.vcf.gz"), "rb").read()[:150]
        status, err = run_fed(d, "cut.vcf.gz", cut, ["--vcf", "cut.vcf.gz", "-t", "4"])
        if status != 1 or b"cut.vcf.gz: " not in err:
            failures.append("FIFO cut VCF, 4 threads: %s %r" % (status, err))
    for f, c in {"g.bim": BIM, "g.fam": FAM, "r.bed": BED, "r.bim": BIM, "r.fam": FAM}.items():
        file(d, f, c)
    regular = subprocess.run([binary, "--bed", "r", "-q"], cwd=d, capture_output=True,
                             stdin=subprocess.DEVNULL, timeout=60)
    expected = open(os.path.join(d, "pair.txt"), "rb").read()
    status, err = run_fed(d, "g.bed", BED, ["--bed", "g", "-q"])
    if status != 0 or regular.returncode != 0 or \
            open(os.path.join(d, "pair.txt"), "rb").read() != expected:
        failures.append("FIFO .bed: %s %r" % (status, err))


def fam_one_short(binary, work):
    """A .fam one sample short of a .bed, within the last byte of each
    variant: the size cannot tell, the calls in the padding do (a warning;
    the run goes on)."""
    d = prepare(work, "fam-one-short", "#bed=g\n")
    for f, c in {"g.bed": BED, "g.bim": BIM, "g.fam": FAM.replace("f C B A 0 -9\n", "")}.items():
        file(d, f, c)
    r = subprocess.run([binary], cwd=d, capture_output=True, stdin=subprocess.DEVNULL,
                       timeout=60)
    expected = "g.bed holds calls past the 2 samples of g.fam in 2 of its 2 variants"
    if r.returncode != 0 or expected not in r.stderr.decode():
        failures.append("fam one short: status %d, %r" % (r.returncode, r.stderr))


def truncated_bcf(binary, copied, work):
    """A BCF of several compressed blocks cut short: status 1, the file named
    and the variants read before the damage, the same at 1 and 2 threads,
    the results as they were."""
    d = prepare(work, "bcf-truncated", "#vcf=g.bcf\n")
    lines = [VCF_HEADER.replace("\tA\tB\tC\n", "\t" + "\t".join("S%d" % i for i in range(40)) +
                               "\n")]
    for k in range(6000):
        lines.append("1\t%d\t.\tA\tC\t.\t.\t.\tGT\t%s\n" %
                      (k + 1, "\t".join("%d/%d" % ((k * i) % 2, (k + i) % 2) for i in range(40))))
    file(d, "g.vcf", "".join(lines))
    subprocess.run([copied, os.path.join(d, "g.vcf"), os.path.join(d, "entier.bcf"), "wb"],
                   check=True)
    whole = open(os.path.join(d, "entier.bcf"), "rb").read()
    file(d, "g.bcf", whole[:len(whole) * 2 // 3])
    for f in ("g.vcf", "entier.bcf"):
        os.remove(os.path.join(d, f))
    file(d, "mother.txt", "previous run\n")
    errors = set()
    for t in ("1", "2"):
        r = subprocess.run([binary, "-t", t], cwd=d, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=60)
        errors.add(r.stderr)
        if r.returncode != 1 or b"g.bcf: cannot be read after its " not in r.stderr:
            failures.append("truncated BCF, %s threads: status %d, %r" % (t, r.returncode, r.stderr))
    if len(errors) != 1:
        failures.append("truncated BCF: other messages at 1 and 2 threads: %r" % errors)
    if sorted(os.listdir(d)) != ["g.bcf", "mother.txt", "param.txt"] or open(
            os.path.join(d, "mother.txt")).read() != "previous run\n":
        failures.append("truncated BCF: files changed: %s" % sorted(os.listdir(d)))


def main():
    binary, copied, cases, work = sys.argv[1:5]
    # No file of these runs may pass 64 MB (every one is a few kB).
    resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 20, 64 << 20))
    os.makedirs(work, exist_ok=True)
    equivalence(os.path.abspath(binary), copied, cases, os.path.abspath(work))
    if copied != "none":
        example(os.path.abspath(binary), cases, os.path.abspath(work))
        truncated_bcf(os.path.abspath(binary), copied, os.path.abspath(work))
    broken(os.path.abspath(binary), os.path.abspath(work), copied != "none")
    fam_one_short(os.path.abspath(binary), os.path.abspath(work))
    fam_sex_letters(os.path.abspath(binary), os.path.abspath(work))
    through_fifos(os.path.abspath(binary), copied, os.path.abspath(work))
    if copied != "none":
        damaged_bcf(os.path.abspath(binary), copied, os.path.abspath(work))
    for e in failures:
        print("FAIL " + e)
    if failures:
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("genotype files: every run as expected")


if __name__ == "__main__":
    main()
