"""The Python module against the command line: the same settings give the
same files (Results.write) and frames holding the files' fields; bad input
raises ValueError; Ctrl-C stops a run with KeyboardInterrupt.

Environment: PARENTAGE_BIN (the command line), PARENTAGE_EXAMPLES (the
bundled example), PARENTAGE_WORK (a folder under the build folder), and the
package on PYTHONPATH.
"""

import math
import os
import shutil
import signal
import subprocess
import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import parentage

BIN = os.environ["PARENTAGE_BIN"]
EXAMPLES = Path(os.environ["PARENTAGE_EXAMPLES"])
WORK = Path(os.environ["PARENTAGE_WORK"]) / "python"

# Every file a run with these settings writes, beside the four of the
# searches and the rates.
FILES = {"assignments": "assignments.tsv", "loci": "loci.tsv", "pedigree": "pedigree.tsv"}
ALL_FILES = ["pair.txt", "mother.txt", "father.txt", "without.txt", "rates.tsv",
             *FILES.values()]


def folder(name):
    d = WORK / name
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir(parents=True)
    return d


def cli(where, *args):
    subprocess.run([BIN, "-q", "-t", "2", *args], cwd=where, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def same_files(a, b, names):
    for name in names:
        assert (a / name).read_bytes() == (b / name).read_bytes(), name


# ---- a frame against the file of the same fields ----

def missing(v):
    return v is None or v is pd.NA or (isinstance(v, float) and math.isnan(v))


def same_value(v, token, date):
    """A frame's value against the file's text for it (4 significant digits
    in the files for reals)."""
    if missing(v):
        return token in ("NA", "unknown") or (date and token == "-1")
    if isinstance(v, (float, np.floating)):
        if token in ("Inf", "-Inf"):
            return v == float(token.lower())
        return math.isclose(v, float(token), rel_tol=6e-4, abs_tol=1e-300)
    if isinstance(v, (int, np.integer)):
        return int(token) == v
    return str(v) == token


def check_frame(frame, path, header):
    """Every row and field of a frame against its file: TAB separated with a
    header (the names are the frame's), or padded fields without one."""
    lines = path.read_text().splitlines()
    if header:
        assert lines[0].split("\t") == list(frame.columns), path.name
        rows = [line.split("\t") for line in lines[1:]]
    else:
        rows = [line.split() for line in lines]
    assert len(rows) == len(frame), path.name
    dates = [c.endswith(("_birth", "_death")) for c in frame.columns]
    for k, (values, tokens) in enumerate(zip(frame.itertuples(index=False), rows)):
        assert len(tokens) == len(values), (path.name, k)
        for c, (v, t) in enumerate(zip(values, tokens)):
            assert same_value(v, t, dates[c]), (path.name, k, frame.columns[c], v, t)


def check_frames(r, where):
    for attribute, name, header in [("pairs", "pair.txt", False), ("mothers", "mother.txt", False),
                                    ("fathers", "father.txt", False),
                                    ("without", "without.txt", False),
                                    ("assignments", "assignments.tsv", True),
                                    ("loci", "loci.tsv", True), ("pedigree", "pedigree.tsv", True),
                                    ("rates", "rates.tsv", True)]:
        check_frame(getattr(r, attribute), where / name, header)


# ---- the populations ----

def example_in_memory():
    """The bundled example's table as a DataFrame of allele codes (its
    columns name the loci as the table's header does) and a life-history
    DataFrame."""
    t = pd.read_csv(EXAMPLES / "input.txt", sep="\t", na_values=["?"], keep_default_na=False,
                    dtype={"id": str, "sex": str, "mother": str})
    life = t[["id", "sex", "birth", "death", "mother"]]
    return t.iloc[:, 5:].astype(float), list(t["id"]), life


def simulated(n_founders=60, n_offspring=80, snps=120, seed=7):
    """A population of founders and their offspring at SNPs as the R
    pedigree packages hold it: a 0/1/2 matrix with -9 missing, and a life
    table with ID, Sex (1 female, 2 male, 3 unknown, 4 hermaphrodite),
    BirthYear (-9 unknown)."""
    rng = np.random.default_rng(seed)
    freq = rng.uniform(0.2, 0.8, snps)
    founders = rng.binomial(1, freq, (n_founders, 2, snps))
    sex = np.array([1, 2] * (n_founders // 2))
    mothers = rng.choice(np.flatnonzero(sex == 1), n_offspring)
    fathers = rng.choice(np.flatnonzero(sex == 2), n_offspring)
    pick = rng.integers(0, 2, (n_offspring, 2, snps))
    kids = np.stack([np.take_along_axis(founders[mothers, :, :], pick[:, :1, :], 1)[:, 0],
                     np.take_along_axis(founders[fathers, :, :], pick[:, 1:, :], 1)[:, 0]], 1)
    haplotypes = np.concatenate([founders, kids])
    counts = haplotypes.sum(axis=1).astype(np.int8)
    counts[rng.random(counts.shape) < 0.02] = -9
    n = n_founders + n_offspring
    ids = [f"S{k:03d}" for k in range(n)]
    kid_sex = rng.choice([1, 2, 3, 4], n_offspring, p=[0.45, 0.45, 0.05, 0.05])
    birth = np.concatenate([np.full(n_founders, 2000), np.full(n_offspring, 2004)])
    birth[rng.random(n) < 0.1] = -9
    life = pd.DataFrame({"ID": ids, "Sex": np.concatenate([sex, kid_sex]), "BirthYear": birth})
    return counts, ids, life


def as_table(path, counts, life):
    """The same population as an input table: id, sex, birth, then the two
    alleles of each SNP (1 1, 1 2, 2 2), ? where missing."""
    sex = {1: "F", 2: "M"}
    with open(path, "w") as f:
        for (ident, s, b), row in zip(life.itertuples(index=False), counts):
            alleles = []
            for c in row:
                alleles += ["?", "?"] if c < 0 else [("1", "1"), ("1", "2"), ("2", "2")][c]
            f.write("\t".join([ident, sex.get(s, "?"), "?" if b < 0 else str(b), *alleles]) + "\n")


SIMULATED_PARAM = """#input=input.txt
#missing_data=?
#header=0
#separator=tab
#sexe_col=2
#birth_col=3
#death_col=0
#mother_col=0
#father_col=0
#nb_other_col=0
#age_dif_F=1
#age_dif_M=1
#max_incomp=3
#max_missing=20
#cal_prob=1
#simulate=500
#nb_loci=120
"""


# ---- the same answers ----

@pytest.mark.parametrize("source", ["files", "memory"])
def test_example_as_the_command_line(source):
    """The bundled example, read from its files or held in memory as a
    matrix of allele codes, gives the command line's files byte for byte,
    and frames holding their fields."""
    where = folder("example_" + source)
    shutil.copy(EXAMPLES / "input.txt", where)
    shutil.copy(EXAMPLES / "param.txt", where)
    cli(where, "--assignments", FILES["assignments"], "--loci", FILES["loci"],
        "--pedigree", FILES["pedigree"])
    settings = dict(FILES, threads=3)
    if source == "files":
        os.chdir(where)
        r = parentage.run(param="param.txt", settings=settings)
    else:
        matrix, ids, life = example_in_memory()
        r = parentage.run(param=EXAMPLES / "param.txt", genotypes=matrix, ids=ids, life=life,
                          coding="alleles", settings=settings)
    out = where / "from_python"
    r.write(out)
    same_files(where, out, ALL_FILES)
    assert sorted(os.listdir(out)) == sorted(ALL_FILES)
    check_frames(r, where)
    c = r.counts
    assert (c["females"], c["males"], c["unknown_sex"], c["loci"]) == (109, 98, 10, 12)
    assert c["pairs"] == len(r.pairs) and c["loops_dropped"] > 0


def test_simulated_snps_as_the_command_line():
    """A simulated population held as the R pedigree packages hold it (0/1/2
    with -9, ID/Sex/BirthYear) gives the files of the same population
    written as a table; the frames find the true parents."""
    counts, ids, life = simulated()
    where = folder("simulated")
    as_table(where / "input.txt", counts, life)
    (where / "param.txt").write_text(SIMULATED_PARAM)
    cli(where, "--assignments", FILES["assignments"], "--loci", FILES["loci"],
        "--pedigree", FILES["pedigree"])
    r = parentage.run(param=where / "param.txt", genotypes=counts, ids=ids, life=life,
                      settings=FILES, threads=2)
    out = where / "from_python"
    r.write(out)
    same_files(where, out, ALL_FILES)
    check_frames(r, where)
    a = r.assignments.set_index("offspring")
    # Individuals of sex 3 and 4 may be either parent: of unknown sex.
    assert r.counts["unknown_sex"] == int((life["Sex"] >= 3).sum())
    assert a["pair_prob"].notna().sum() > 40


def test_genotype_files_as_the_command_line():
    """A VCF file and its life-history table named by vcf= and life= give the
    files of the command line's --vcf and --life."""
    if not parentage.reads_vcf():
        pytest.skip("this build reads no VCF file (no htslib)")
    where = folder("vcf")
    for f in ("param.txt", "deer.vcf", "life.tsv"):
        shutil.copy(EXAMPLES / f, where)
    cli(where, "--vcf", "deer.vcf", "--life", "life.tsv", "--assignments", "assignments.tsv")
    os.chdir(where)
    r = parentage.run(param="param.txt", vcf="deer.vcf", life="life.tsv",
                      settings={"assignments": "assignments.tsv"}, threads=2)
    out = where / "from_python"
    r.write(out)
    names = ["pair.txt", "mother.txt", "father.txt", "without.txt", "assignments.tsv",
             "rates.tsv"]
    assert sorted(os.listdir(out)) == sorted(names)
    same_files(where, out, names)


@pytest.mark.parametrize("assignments", [True, False])
def test_frames_without_assignments_asked(assignments):
    """Without the assignments in the settings the frames hold them all the
    same (unless assignments=False), and write() writes only the files the
    settings name (no rates from the simulation the frames needed)."""
    where = folder(f"plain_{assignments}")
    shutil.copy(EXAMPLES / "input.txt", where)
    shutil.copy(EXAMPLES / "param.txt", where)
    cli(where)
    os.chdir(where)
    r = parentage.run(param="param.txt", threads=2, assignments=assignments)
    out = where / "from_python"
    r.write(out)
    assert sorted(os.listdir(out)) == ["father.txt", "mother.txt", "pair.txt", "without.txt"]
    same_files(where, out, os.listdir(out))
    # The marker summary made after the run, as a run asked for it makes it.
    cli(where, "--loci", "loci.tsv")
    check_frame(r.loci, where / "loci.tsv", True)
    if assignments:
        # A row for each individual, the four left out by max_missing last.
        dropped = r.assignments["confidence"].str.startswith("dropped", na=False)
        assert len(r.assignments) == r.counts["offspring"] + 4 and dropped[-4:].all()
        assert r.pedigree.shape == (221, 3)
    else:
        for name in ("assignments", "pedigree"):
            with pytest.raises(ValueError, match="no assignments"):
                getattr(r, name)


def test_dataframe_index_as_ids_and_nan_missing():
    """A DataFrame of counts indexed by id, NaN missing, reads as the numpy
    matrix with -9; an exclusion-only run has no probability column."""
    counts, ids, life = simulated(seed=3)
    frame = pd.DataFrame(np.where(counts < 0, np.nan, counts), index=ids)
    settings = {"cal_prob": 0, "max_incomp": 2, "max_missing": 40}
    a = parentage.run(genotypes=frame, life=life, settings=settings)
    b = parentage.run(genotypes=counts, ids=ids, life=life, settings=settings)
    pd.testing.assert_frame_equal(a.pairs, b.pairs)
    assert "pair_prob" not in a.pairs.columns and len(a.pairs) > 0
    with pytest.raises(ValueError, match="likelihood search"):
        a.assignments


# ---- bad input ----

def good():
    counts, ids, life = simulated(n_founders=10, n_offspring=4, snps=20)
    return {"genotypes": counts, "ids": ids, "life": life}


@pytest.mark.parametrize("change, message", [
    (lambda a: a.update(genotypes=a["genotypes"][0]), "dimensions"),
    (lambda a: a.update(genotypes=a["genotypes"].astype(str)), "must hold numbers"),
    (lambda a: a.update(genotypes=pd.DataFrame(a["genotypes"].astype(str))), "not numbers"),
    (lambda a: a.update(ids=a["ids"][:-1]), "rows and"),
    (lambda a: a.update(ids=[a["ids"][0]] * len(a["ids"])), "given twice"),
    (lambda a: a.update(settings={"no_such_keyword": 1}), "no_such_keyword"),
    (lambda a: a.update(settings={"max_incomp": "many"}), "max_incomp"),
    (lambda a: a["genotypes"].__setitem__((2, 3), 3), "not an allele count"),
    (lambda a: a.update(coding="alleles", genotypes=a["genotypes"][:, :-1]), "even number"),
    (lambda a: a.update(coding="letters"), "coding"),
    (lambda a: a.update(life=a["life"].rename(columns={"ID": "name"})), "no id column"),
    (lambda a: a.update(life=pd.concat([a["life"], a["life"].iloc[:1]])), "given twice"),
    (lambda a: a.update(threads=-1), "threads"),
    (lambda a: a.update(table="input.txt"), "in memory .* and in files"),
    (lambda a: a.update(life="life.tsv"), "in memory .* and in files"),
    (lambda a: a.update(genotypes=None, ids=None, life=None, table="/nonexistent/input.txt"), "nonexistent"),
])
def test_bad_input_raises_value_error(change, message):
    args = good()
    change(args)
    with pytest.raises(ValueError, match=message):
        parentage.run(**args)


# ---- a run that does not hold the interpreter ----

def test_ctrl_c_stops_the_run_without_holding_the_interpreter():
    """Ctrl-C during a long run raises KeyboardInterrupt soon after; Python
    threads go on meanwhile; nothing is written."""
    where = folder("interrupt")
    os.chdir(where)
    matrix, ids, life = example_in_memory()
    ticks = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0.001)

    def interrupt():
        time.sleep(0.5)
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=count).start()
    threading.Thread(target=interrupt).start()
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            # Far more simulated offspring than half a second allows.
            parentage.run(param=EXAMPLES / "param.txt", genotypes=matrix, ids=ids, life=life,
                          coding="alleles", settings={"assignments": "a.tsv",
                                                      "simulate": 10_000_000},
                          threads=2)
    finally:
        stop.set()
    assert time.monotonic() - start < 10
    assert ticks[0] > 50
    assert os.listdir(where) == []
