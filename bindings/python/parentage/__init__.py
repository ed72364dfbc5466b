"""Parentage analysis of a sampled population, from Python.

    import parentage
    r = parentage.run(param="param.txt", threads=4)
    r.assignments.head()          # a pandas DataFrame, one row per offspring
    r.pairs, r.mothers, r.fathers, r.loci, r.pedigree, r.counts, r.warnings
    r.write("results")            # the files the command line would write

The genotypes may be held in memory instead of a file: a 0/1/2 matrix of
allele counts (individuals by SNPs, -9 or NaN missing) or a matrix of two
allele codes per locus (coding="alleles"), with the ids of its rows (or a
DataFrame whose index they are), and a life-history DataFrame (columns id,
sex, birth, death, mother, father, or ID, Sex, BirthYear, BY.min, BY.max,
YearLast as the R pedigree packages name them).
"""

from __future__ import annotations

import os
from functools import cached_property
from typing import Any, Mapping, Optional, Sequence

import numpy as np
import pandas as pd

from . import _core

__all__ = ["run", "Results", "version", "keywords", "reads_vcf"]
__version__ = _core.version()


def version() -> str:
    """The engine's version."""
    return _core.version()


def reads_vcf() -> bool:
    """Whether this build reads VCF and BCF files (it was built with htslib)."""
    return _core.reads_vcf()


def keywords() -> list:
    """The parameter keywords, which `settings` takes."""
    return _core.keywords()


def _setting_text(keyword: str, value: Any) -> str:
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (str, int, float, np.integer, np.floating)):
        return str(value)
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    raise ValueError(f"setting {keyword}: {value!r} is not a number or a text")


def _matrix(genotypes: Any, ids: Optional[Sequence]) -> tuple:
    """The matrix as a 2-D numpy array, the ids of its rows and the names
    of its columns (a DataFrame's; none for an array)."""
    names = []
    if isinstance(genotypes, pd.DataFrame):
        names = [str(c) for c in genotypes.columns]
        if ids is None:
            ids = [str(i) for i in genotypes.index]
        bad = [c for c, t in genotypes.dtypes.items() if t.kind not in "iuf"]
        if bad:
            raise ValueError(
                f"the genotype matrix has columns that are not numbers: {bad[:5]}"
                " (it must hold allele counts or codes, -9 or NaN where missing)")
        genotypes = genotypes.to_numpy()
    a = np.asarray(genotypes)
    if a.dtype.kind not in "iuf":
        raise ValueError(
            f"the genotype matrix holds values of type {a.dtype}: it must hold numbers"
            " (integers or floats), -9 or NaN where missing")
    if not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    if a.ndim != 2:
        raise ValueError(
            f"the genotype matrix has {a.ndim} dimensions: it must have two"
            " (individuals by columns)")
    if ids is None:
        raise ValueError("the genotype matrix needs the ids of its rows: ids=[...]"
                         " (or a DataFrame whose index they are)")
    ids = [str(i) for i in ids]
    if len(ids) != a.shape[0]:
        raise ValueError(f"the genotype matrix has {a.shape[0]} rows and {len(ids)} ids")
    return a, ids, names


def _life_columns(life: Any) -> list:
    """A life-history table held in memory as (name, values) columns."""
    if isinstance(life, Mapping):
        life = pd.DataFrame(dict(life))
    if not isinstance(life, pd.DataFrame):
        raise ValueError("life must be a file name, a DataFrame or a dict of columns")
    columns = []
    for name in life.columns:
        col = life[name]
        if col.dtype.kind in "iufb":
            values = col.to_numpy(dtype=float, na_value=np.nan)
        elif pd.api.types.is_extension_array_dtype(col.dtype) and col.dtype.kind in "iuf":
            values = col.to_numpy(dtype=float, na_value=np.nan)
        else:
            values = [None if (v is None or (isinstance(v, float) and np.isnan(v))
                               or v is pd.NA) else str(v) for v in col]
        columns.append((str(name), values))
    return columns


def _frame(columns: list, ids: np.ndarray) -> pd.DataFrame:
    data = {}
    for name, kind, values, missing in columns:
        if kind == "integer":
            data[name] = (pd.arrays.IntegerArray(values, missing) if missing is not None
                          else values)
        elif kind == "real":
            data[name] = values
        elif kind == "text":
            data[name] = np.array(values, dtype=object)
        else:  # individuals: population positions, -1 missing
            col = np.empty(len(values), dtype=object)
            known = values >= 0
            col[known] = ids[values[known]]
            col[~known] = None
            data[name] = col
    return pd.DataFrame(data)


class Results:
    """The results of one run, as data frames of the result files' columns.

    Identifiers are not padded; probabilities and LODs keep their full
    precision (the files round them to 4 significant digits); a missing
    value (NA in the files, -1 for an unknown date) is missing (NaN, <NA> or
    None).
    """

    def __init__(self, run: Any):
        self._run = run
        self._ids = np.array(run.ids(), dtype=object)

    def _table(self, name: str) -> pd.DataFrame:
        return _frame(self._run.table(name), self._ids)

    def _assigned(self, name: str) -> pd.DataFrame:
        if not self._run.has_assignments():
            raise ValueError(
                f"this run made no assignments, so it has no {name}: they need the likelihood"
                " search (cal_prob=1) and run(assignments=True) or the assignments, pedigree"
                " or report setting")
        return self._table(name)

    @cached_property
    def pairs(self) -> pd.DataFrame:
        """Every candidate pair of every offspring (the pair file)."""
        return self._table("pairs")

    @cached_property
    def mothers(self) -> pd.DataFrame:
        """Every candidate mother of every offspring (the mother file)."""
        return self._table("mothers")

    @cached_property
    def fathers(self) -> pd.DataFrame:
        """Every candidate father of every offspring (the father file)."""
        return self._table("fathers")

    @cached_property
    def without(self) -> pd.DataFrame:
        """The offspring without any candidate (the without file)."""
        return self._table("without")

    @cached_property
    def assignments(self) -> pd.DataFrame:
        """One row per offspring: its decisions and published parents."""
        return self._assigned("assignments")

    @cached_property
    def loci(self) -> pd.DataFrame:
        """The marker summary, one row per locus, then the panel combined."""
        return self._table("loci")

    @cached_property
    def rates(self) -> pd.DataFrame:
        """The simulated rates by threshold (empty without a simulation)."""
        return self._table("rates")

    @cached_property
    def pedigree(self) -> pd.DataFrame:
        """Every individual with its dam and sire, parents first."""
        return self._assigned("pedigree")

    @property
    def counts(self) -> dict:
        """The run's counts: individuals by sex, loci, pairs, warnings, ..."""
        return self._run.counts()

    @property
    def warnings(self) -> list:
        """The warnings the run gave, as the command line writes them."""
        return list(self._run.warnings)

    @property
    def notes(self) -> list:
        """The run's other messages (counts detected, confidence levels)."""
        return list(self._run.notes)

    def write(self, folder: str | os.PathLike = ".") -> None:
        """Writes the files the settings name into `folder`, byte for byte
        those of the command line with the same settings; the previous ones
        are replaced together once all are complete."""
        folder = os.fspath(folder)
        os.makedirs(folder, exist_ok=True)
        self._run.write(folder)

    def __repr__(self) -> str:
        c = self.counts
        return (f"<parentage.Results: {c['females']} females, {c['males']} males,"
                f" {c['unknown_sex']} of unknown sex, {c['loci']} loci,"
                f" {c['pairs']} pairs>")


def run(param: Optional[str | os.PathLike] = None, table: Optional[str | os.PathLike] = None,
        vcf: Optional[str | os.PathLike] = None, bed: Optional[str | os.PathLike] = None,
        life: Any = None, genotypes: Any = None, settings: Optional[Mapping] = None,
        threads: int = 0, ids: Optional[Sequence] = None, coding: str = "counts",
        assignments: bool = True) -> Results:
    """Runs a parentage analysis and returns its results in memory; writes
    no file (Results.write does).

    param: a parameter file, read as a run of the command line reads it
        (file names in it are taken from the working folder).
    table, vcf, bed: the input table, a VCF/BCF file, a PLINK .bed prefix.
    life: the life-history table: a file name, or (with `genotypes`) a
        DataFrame or a dict of columns.
    genotypes: a matrix in memory, individuals by columns: 0/1/2 copies of
        each SNP's second allele (coding="counts"), or two allele codes per
        locus (coding="alleles"); negative (-9) or NaN where missing. A
        numpy array with `ids`, or a DataFrame indexed by id, whose column
        names name the loci in loci.tsv as a table's header does.
    settings: keyword/value pairs applied after `param`, with the checks of
        the command line's --set.
    threads: the threads of the search (0: those of the settings, every
        core by default).
    assignments: make the assignments and the pedigree (with the likelihood
        search), and so simulate their confidence levels, as a run with the
        assignments setting does, even when the settings name no such file.
        False: only what the settings ask, as the command line would do.

    Raises ValueError for bad input or settings, KeyboardInterrupt when
    stopped with Ctrl-C.
    """
    if genotypes is not None:
        files = [k for k, v in (("table", table), ("vcf", vcf), ("bed", bed)) if v is not None]
        if isinstance(life, (str, os.PathLike)):
            files.append("life (a file name)")
        if files:
            raise ValueError("the genotypes are given in memory (genotypes=...) and in files ("
                             + ", ".join(files) + "): give one of them; with a matrix, life is"
                             " a DataFrame")
    entries = []
    for keyword, value in (("input", table), ("vcf", vcf), ("bed", bed)):
        if value is not None:
            entries.append((keyword, os.fspath(value)))
    life_columns = None
    if life is not None:
        if isinstance(life, (str, os.PathLike)):
            entries.append(("life", os.fspath(life)))
        elif genotypes is None:
            raise ValueError("a life-history table held in memory goes with a genotype matrix"
                             " (genotypes=...); give a file name to read it with a file")
        else:
            life_columns = _life_columns(life)
    for keyword, value in (settings or {}).items():
        entries.append((str(keyword), _setting_text(keyword, value)))
    if not isinstance(threads, (int, np.integer)) or threads < 0:
        raise ValueError(f"threads={threads!r}: a number of threads, 0 for every core")
    matrix, row_ids, column_names = (None, [], [])
    if genotypes is not None:
        matrix, row_ids, column_names = _matrix(genotypes, ids)
    elif ids is not None:
        raise ValueError("ids name the rows of a genotype matrix (genotypes=...)")
    return Results(_core.run(None if param is None else os.fspath(param), entries, matrix,
                             row_ids, column_names, coding, life_columns, int(threads),
                             bool(assignments)))
