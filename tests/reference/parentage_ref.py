#!/usr/bin/env python3
"""Reference model of one run of `parentage`, written independently of the C++
program so that the two can be compared output for output.

Run it in a working directory holding param.txt (optional) and the input
table; it writes the same four result files, the same console lines on
standard output and standard error, and ends with the same exit status.

Only the standard library is used. Python floats are IEEE doubles, and every
floating-point expression below is written in the order in which the program
evaluates it, so results agree to the last bit.
"""

import os
import re
import sys

ENC = "latin-1"  # bytes in, the same bytes out


class Stop(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


def out(text):
    sys.stdout.buffer.write(text.encode(ENC))


def err(text):
    sys.stderr.buffer.write(text.encode(ENC))


def gfmt(x):
    """A double as an ostream with default settings writes it."""
    return "%g" % x


# --------------------------------------------------------------------------
# Configuration


class Config:
    def __init__(self):
        self.input = "input.txt"
        self.pair = "pair.txt"
        self.without = "without.txt"
        self.mother = "mother.txt"
        self.father = "father.txt"
        self.NA = "?"
        self.nb_loci = 50
        self.pop_size = 1000
        self.header = 1
        self.separator = "\t"
        self.sexe_col = 2
        self.birth_col = 3
        self.death_col = 4
        self.mother_col = 5
        self.father_col = 0
        self.nb_other_col = 0
        self.age_dif_M = 0.0
        self.age_dif_F = 0.0
        self.age_dif2_M = 0.0
        self.age_dif2_F = 0.0
        self.age_max_F = 0.0
        self.age_max_M = 0.0
        self.max_incomp = 10
        self.max_missing = 1
        self.silence = 0
        self.cal_prob = 1
        self.error_rate = 0.01
        self.sampling_rate = 1.0
        self.threads = 0  # read and checked, no effect on any output
        # set by the survey
        self.tabcol = [0] * 5
        self.leading = 1
        self.nb_col = 0


TEXT_KEYS = ("input", "pair", "without", "mother", "father")
INT_KEYS = (
    "nb_loci", "pop_size", "header", "sexe_col", "birth_col", "death_col",
    "mother_col", "father_col", "nb_other_col", "max_incomp", "max_missing",
    "silence", "cal_prob", "threads",
)
REAL_KEYS = (
    "age_dif_M", "age_dif_F", "age_dif2_M", "age_dif2_F", "age_max_F", "age_max_M", "error_rate",
    "sampling_rate",
)

INT_MIN, INT_MAX = -(2 ** 31), 2 ** 31 - 1


class CharStream:
    """A text read one character at a time; None stands for end of file."""

    def __init__(self, text):
        self.t = text
        self.p = 0

    def get(self):
        if self.p < len(self.t):
            c = self.t[self.p]
            self.p += 1
            return c
        return None

    def skip_space(self):
        while self.p < len(self.t) and self.t[self.p] in " \t\n\v\f\r":
            self.p += 1

    def extract(self, pattern):
        """Formatted extraction: white space skipped, then the longest text
        that the pattern accepts; None when no number can be read."""
        self.skip_space()
        m = pattern.match(self.t, self.p)
        if not m:
            return None
        self.p = m.end()
        return m.group(0)


INT_RE = re.compile(r"[+-]?[0-9]+")
REAL_RE = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")


def read_word(s, sep, t_max):
    """One field of the parameter file: blanks before it are skipped, a
    blank, a line end or `sep` ends it; it is cut to t_max characters (no cut
    when t_max is None); the rest of the field and its separator are
    consumed."""
    c = s.get()
    while c == " ":
        c = s.get()
    res = []
    while c is not None and c != " " and c != "\n" and c != sep:
        res.append(c)
        c = s.get()
        if t_max is not None and len(res) >= t_max:
            break
    while c is not None and c != sep and c != "\n":
        c = s.get()
    return "".join(res)


KNOWN_KEYS = TEXT_KEYS + ("missing_data", "separator") + INT_KEYS + REAL_KEYS

BOM = b"\xef\xbb\xbf"


def edit_distance(a, b):
    """Insertions, deletions, substitutions and swaps of two neighbouring
    letters that turn a into b, upper and lower case taken as equal."""
    a, b = a.lower(), b.lower()
    d = {}
    for i in range(-1, len(a) + 1):
        d[i, -1] = i + 1
    for j in range(-1, len(b) + 1):
        d[-1, j] = j + 1
    for i in range(len(a)):
        for j in range(len(b)):
            cost = 0 if a[i] == b[j] else 1
            d[i, j] = min(d[i - 1, j] + 1, d[i, j - 1] + 1, d[i - 1, j - 1] + cost)
            if i and j and a[i] == b[j - 1] and a[i - 1] == b[j]:
                d[i, j] = min(d[i, j], d[i - 2, j - 2] + 1)
    return d[len(a) - 1, len(b) - 1]


def unknown_keyword(key):
    if key == "":
        err('\nparam.txt: a "#" without a keyword, ignored; every "#" starts an entry, '
            "so comments must not hold one\n")
        return
    scored = [(edit_distance(key, k), k) for k in KNOWN_KEYS]
    best = min(d for d, _ in scored)
    near = sorted(k for d, k in scored if d == best) if best <= 2 else []
    if near:
        tail = "; did you mean %s?" % " or ".join(near)
    else:
        tail = " (the keywords are listed in the README)"
    err('\nparam.txt: unknown keyword "%s", entry ignored%s\n' % (key, tail))


INF = float("inf")


def decimal_hint(token, whole):
    """What a number followed by other characters may mean."""
    comma = token.find(",")
    if 0 <= comma < len(token) - 1 and token[comma + 1].isdigit():
        if whole:
            return " (this setting is a whole number)"
        return "; a decimal comma? Write the decimal point: " + token.replace(",", ".", 1)
    if whole and any(c in token for c in ".eE"):
        return " (this setting is a whole number)"
    return ""


def read_param(cfg):
    try:
        with open("param.txt", "rb") as fh:
            data = fh.read()
    except OSError as e:
        err("\nparam.txt : couldn't open file")
        err("\ndefault value used \n")
        err("param.txt: %s\n" % os.strerror(e.errno))
        return
    if data.startswith(BOM):
        data = data[len(BOM):]
    # a CR right before a line end is part of the line end
    s = CharStream(data.decode(ENC).replace("\r\n", "\n"))
    while True:
        c = s.get()
        while c is not None and c != "#":
            c = s.get()
        at_end = c is None
        key = read_word(s, "=", 16)
        if key in TEXT_KEYS:
            setattr(cfg, key, read_word(s, " ", None))
        elif key == "missing_data":
            cfg.NA = read_word(s, " ", 8)
        elif key == "separator":
            v = read_word(s, " ", 8)
            if v == "tab":
                cfg.separator = "\t"
            elif v == "esp":
                cfg.separator = " "
            elif v == "":
                cfg.separator = "\0"
            else:
                cfg.separator = v[0]
        elif key in INT_KEYS or key in REAL_KEYS:
            whole = key in INT_KEYS
            s.skip_space()
            start = s.p
            while s.p < len(s.t) and s.t[s.p] not in " \t\n\v\f\r#":
                s.p += 1
            token = s.t[start:s.p]
            m = (INT_RE if whole else REAL_RE).match(token)
            v = None
            if m:
                v = int(m.group(0)) if whole else float(m.group(0))
                if (whole and not INT_MIN <= v <= INT_MAX) or (not whole and v in (INF, -INF)):
                    v = None
            if v is None:
                err("\nparam.txt : unreadable value for %s, previous value kept\n" % key)
            elif m.end() < len(token):
                line = s.t.count("\n", 0, s.p) + 1
                err('\nparam.txt, line %d: the value of %s is "%s", a number followed by other '
                    "characters; it is not read as the number it starts with%s. The run stops: "
                    "write the value as a number alone\n" % (line, key, token,
                                                             decimal_hint(token, whole)))
                raise Stop(1)
            else:
                setattr(cfg, key, v)
        elif not at_end:
            unknown_keyword(key)
        if at_end:
            break


def check_settings(cfg):
    """The range of every setting, in the order of the settings table."""
    checks = [
        ("nb_loci", lambda v: v >= 0, "0 or more"),
        ("pop_size", lambda v: v >= 1, "1 or more"),
        ("header", lambda v: v in (0, 1), "0 or 1"),
        ("nb_other_col", lambda v: v >= 0, "0 or more"),
        ("age_max_F", lambda v: v >= 0, "0 or more"),
        ("age_max_M", lambda v: v >= 0, "0 or more"),
        ("max_incomp", lambda v: v >= 0, "0 or more"),
        ("max_missing", lambda v: v >= 0, "0 or more"),
        ("threads", lambda v: v >= 0, "0 or more"),
        ("cal_prob", lambda v: v in (0, 1), "0 or 1"),
        ("error_rate", lambda v: 0.0 <= v <= 1.0, "from 0 to 1"),
        ("sampling_rate", lambda v: 0.0 < v <= 1.0, "above 0 and at most 1"),
    ]
    bad = False
    for key, accepts, condition in checks:
        v = getattr(cfg, key)
        if not accepts(v):
            err("\nBad value for %s: %s (it must be %s)\n"
                % (key, gfmt(v) if isinstance(v, float) else "%d" % v, condition))
            bad = True
    if bad:
        raise Stop(1)


def same_path(a, b):
    cwd = os.getcwd()
    return os.path.normpath(os.path.join(cwd, a)) == os.path.normpath(os.path.join(cwd, b))


def check_result_names(cfg):
    names = [cfg.pair, cfg.without, cfg.mother, cfg.father]
    for i, name in enumerate(names):
        if same_path(name, "param.txt"):
            err("\nResult file %s is the same file as the parameter file param.txt\n" % name)
            raise Stop(1)
        if same_path(name, cfg.input):
            err("\nResult file %s is the same file as the input table %s\n" % (name, cfg.input))
            raise Stop(1)
        for other in names[:i]:
            if same_path(name, other):
                err("\nResult file %s is the same file as result file %s\n" % (name, other))
                raise Stop(1)


# --------------------------------------------------------------------------
# Input table survey


def table_lines(data):
    text = data.decode(ENC).replace("\r\n", "\n")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def survey_table(cfg):
    try:
        with open(cfg.input, "rb") as fh:
            data = fh.read()
    except OSError as e:
        err("\nCouln't open input file\n")
        err("%s: %s\n" % (cfg.input, os.strerror(e.errno)))
        raise Stop(1)
    if data.startswith(BOM):
        data = data[len(BOM):]

    roles = (cfg.sexe_col, cfg.birth_col, cfg.death_col, cfg.mother_col, cfg.father_col)
    if any(c != 0 and not 2 <= c <= 6 for c in roles):
        err("\nBad list of columns\n")
        raise Stop(1)
    cfg.nbcol = 1
    for code, c in zip((2, 3, 4, 5, 6), roles):
        if c != 0:
            cfg.tabcol[c - 2] = code
            cfg.nbcol += 1

    lines = table_lines(data)
    first = 1 if cfg.header != 0 else 0
    row = lines[first] if first < len(lines) else ""
    sep = cfg.separator
    if sep == " ":
        cfg.nb_col = max(1, len([t for t in row.split(" ") if t]))
    else:
        cfg.nb_col = row.count(sep) + 1

    detected = sum(1 for line in lines[first:] if line != "")

    geno_cols = cfg.nb_col - cfg.nbcol - cfg.nb_other_col
    table_loci = int(geno_cols / 2)
    if 2 * cfg.nb_loci != geno_cols:
        err("\nDetected number of columns=%d\n" % cfg.nb_col)
        # settings that leave part of the table unread
        if table_loci > cfg.nb_loci:
            err("Only %d of the %d loci of %s are used; set #nb_loci=%d to use them all\n"
                % (cfg.nb_loci, table_loci, cfg.input, table_loci))
    if detected != cfg.pop_size:
        err("\nDetected population size=%d\n" % detected)
        if detected > cfg.pop_size:
            err("Only the first %d of the %d rows of %s are read; set #pop_size=%d to read "
                "them all\n" % (cfg.pop_size, detected, cfg.input, detected))
    if detected < cfg.pop_size:
        cfg.pop_size = detected
        err("Using %d individuals\n" % cfg.pop_size)
    if 2 * cfg.nb_loci > geno_cols:
        if cfg.nb_loci > 0 and detected > 0 and table_loci <= 0:
            # loci were asked for and the first row holds none: no run
            name = {"\t": "tab", " ": "esp (blanks)",
                    "\0": "NUL (#separator= with no value)"}.get(sep, '"%s"' % sep)
            err("\nNo genotype columns in %s: its first data row has %d column%s with the "
                "separator %s, and the genotype would start at column %d. The run stops: set "
                "#separator to the table's separator (tab, esp or the character), or #nb_loci=0 "
                "for a run on dates alone\n" % (cfg.input, cfg.nb_col, "" if cfg.nb_col == 1 else "s", name,
                                    cfg.nbcol + cfg.nb_other_col + 1))
            raise Stop(1)
        cfg.nb_loci = max(0, table_loci)
        out("Using %d loci\n" % cfg.nb_loci)
    # other columns beyond those the table holds are dropped
    if cfg.nb_other_col > max(0, cfg.nb_col - cfg.nbcol):
        cfg.nb_other_col = max(0, cfg.nb_col - cfg.nbcol)
        err("Using %d other columns\n" % cfg.nb_other_col)
    return lines


# --------------------------------------------------------------------------
# Individuals


class Individual:
    __slots__ = ("id", "sex", "birth", "death", "mother", "father", "other",
                 "genotype", "nb_na", "short")

    def __init__(self, cfg):
        self.id = "nouveau"
        self.sex = "N"
        self.birth = -1
        self.death = -1
        self.mother = "NA"
        self.father = "NA"
        self.other = ["NA"] * cfg.nb_other_col
        self.genotype = [-1] * (2 * cfg.nb_loci)
        self.nb_na = 2 * cfg.nb_loci
        self.short = False


INTVAL_RE = re.compile(r"[ \t\n\v\f\r]*([+-]?[0-9]+)")


def intval(text):
    m = INTVAL_RE.match(text)
    return int(m.group(1)) if m else 0


class RowFields:
    """The fields of one line of the table, read as the row reader reads
    them; a field asked for after the line has ended is absent (empty)."""

    def __init__(self, line, sep):
        self.line = line
        self.sep = sep
        self.pos = 0
        self.ended = False
        self.absent = False

    def next(self, t_max):
        line, sep = self.line, self.sep
        if self.ended:
            self.absent = True
            return ""
        n = len(line)
        p = self.pos
        while p < n and line[p] == " ":
            p += 1
        if sep == " " and p == n:
            # only blanks up to the line end: no further field on this line
            self.ended = True
            self.absent = True
            self.pos = p
            return ""
        start = p
        while p < n and line[p] != sep:
            p += 1
        text = line[start:p]
        if p < n:
            p += 1
        else:
            self.ended = True
        self.pos = p
        return text if t_max is None else text[:t_max]


WHOLE_RE = re.compile(r"[ \t\n\v\f\r]*[+-]?[0-9]+[ \t\n\v\f\r]*\Z")


class Notes:
    """What the rows read hold that deserves a warning, in reading order."""

    def __init__(self):
        self.rows = 0
        self.texts = {"date": [], "allele": []}  # (line, column, text, value)
        self.sex_fm = 0
        self.sex_codes = {}  # text -> [count, first line, missing]
        self.seen = {}  # identifier -> line of its first row
        self.repeats = []  # (identifier, first line, line)

    def number(self, kind, line, column, text):
        """A date or allele field that is not missing."""
        if not WHOLE_RE.match(text):
            self.texts[kind].append((line, column, text, intval(text)))

    def sex(self, line, text, missing):
        if not missing and text[0] in "FM":
            self.sex_fm += 1
            return
        entry = self.sex_codes.setdefault(text, [0, line, missing])
        entry[0] += 1

    def ident(self, line, name):
        self.rows += 1
        if name in self.seen:
            self.repeats.append((name, self.seen[name], line))
        else:
            self.seen[name] = line


def read_row(cfg, line, notes=None, line_no=0):
    """One row of the table, or None when it has no identifier."""
    f = RowFields(line, cfg.separator)
    ident = f.next(None)
    if ident == "":
        return None
    if notes is None:
        notes = Notes()
    notes.ident(line_no, ident)
    ind = Individual(cfg)
    ind.id = ident
    na = cfg.NA

    def missing(t):
        return t == "" or t == na

    for i in range(cfg.nbcol - 1):
        code = cfg.tabcol[i]
        if code == 2:
            t = f.next(8)
            ind.sex = "N" if missing(t) else t[0]
            notes.sex(line_no, t, missing(t))
        elif code == 3:
            t = f.next(8)
            ind.birth = -1 if missing(t) else intval(t)
            if not missing(t):
                notes.number("date", line_no, i + 2, t)
        elif code == 4:
            t = f.next(8)
            ind.death = -1 if missing(t) else intval(t)
            if not missing(t):
                notes.number("date", line_no, i + 2, t)
        elif code == 5:
            t = f.next(None)
            ind.mother = "NA" if missing(t) else t
        elif code == 6:
            t = f.next(None)
            ind.father = "NA" if missing(t) else t
        else:
            f.next(8)
            err("\nBad list of columns\n")
            raise Stop(1)
    for i in range(cfg.nb_other_col):
        ind.other[i] = f.next(8)
    for i in range(2 * cfg.nb_loci):
        t = f.next(8)
        if missing(t):
            ind.genotype[i] = -1
        else:
            ind.genotype[i] = intval(t)
            ind.nb_na -= 1
            notes.number("allele", line_no, cfg.nbcol + cfg.nb_other_col + 1 + i, t)
    ind.short = f.absent
    return ind


def plural(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def warn_notes(cfg, notes):
    """The warnings about the rows read, one line for each kind of problem."""
    name = cfg.input
    for kind in ("date", "allele"):
        found = notes.texts[kind]
        if not found:
            continue
        line, column, text, value = found[0]
        if kind == "date":
            what = ('"%s", read as %d); a date must be a whole number, and such a field is read '
                    "as the number it starts with (0 when none)" % (text, value))
        else:
            what = ('"%s", read as allele %d); such a field is read as the number it starts '
                    "with (0 when none) and counts as a typed allele" % (text, value))
        msg = ("\nText in %s fields of %s: %d, the first at line %d, column %d (%s. Write missing "
               'values as "%s" or set #missing_data to the table\'s code'
               % (kind, name, len(found), line, column, what, cfg.NA))
        per_column = {}
        for _, col, _, _ in found:
            per_column[col] = per_column.get(col, 0) + 1
        mostly = sorted(col for col, n in per_column.items() if 2 * n > notes.rows)
        if mostly:
            if kind == "date":
                total = (cfg.birth_col != 0) + (cfg.death_col != 0)
                layout = "#separator, #birth_col, #death_col"
            else:
                total = 2 * cfg.nb_loci
                layout = "one column per allele, #separator, #nb_other_col"
            msg += ("; text fills most of %d of the %d %s columns (the first: column %d): check "
                    "that code and the layout (%s)" % (len(mostly), total, kind, mostly[0], layout))
        err(msg + "\n")

    if cfg.sexe_col != 0 and notes.rows > 0:
        none_fm = notes.sex_fm == 0
        listed = [(t, c[0], c[1]) for t, c in notes.sex_codes.items() if none_fm or not c[2]]
        if listed:
            listed.sort(key=lambda x: (-x[1], x[2]))
            codes = ", ".join('"%s" (%d)' % (t, n) for t, n, _ in listed[:5])
            if len(listed) > 5:
                codes += ", and %d more codes" % (len(listed) - 5)
            where = " the sex column of %s (column %d): " % (name, cfg.sexe_col)
            if none_fm:
                err("\nNo F and no M in" + where + "codes " + codes + "; every individual is of "
                    "unknown sex and is tried both as mother and as father. Write the sexes as F "
                    "and M, or set #sexe_col=0 if the table has no sex column\n")
            else:
                err("\nOther sex codes in" + where + codes + ", the first at line %d; these codes "
                    "give unknown sex (%s), as only a code starting with F or M gives a sex. "
                    'Write the sexes as F and M, and missing ones as "%s"\n'
                    % (min(x[2] for x in listed), plural(sum(x[1] for x in listed), "individual"),
                       cfg.NA))

    if notes.repeats:
        ident, first, line = notes.repeats[0]
        err("\nDuplicate identifiers in %s: %s repeating an earlier row's identifier, the first "
            '"%s" (lines %d and %d); each row stays an individual of its own, and a parent '
            "declared by that identifier is the first of them in the population. Give every row "
            "its own identifier\n" % (name, plural(len(notes.repeats), "row"), ident, first, line))


def load_table(cfg, lines):
    groups = ([], [], [])
    got = 0
    n_short = 0
    first_short = 0
    start = 1 if cfg.header != 0 else 0
    notes = Notes()
    dropped = []
    for li in range(start, len(lines)):
        if got >= cfg.pop_size:
            break
        ind = read_row(cfg, lines[li], notes, li + 1)
        if ind is None:
            continue
        got += 1
        if ind.short:
            n_short += 1
            if first_short == 0:
                first_short = li + 1
        if ind.nb_na <= cfg.max_missing:
            g = 0 if ind.sex == "F" else 1 if ind.sex == "M" else 2
            groups[g].append(ind)
        else:
            dropped.append(ind)
    if n_short:
        err("\nShort rows in %s: %d, the first at line %d; "
            "their missing fields are read as missing values\n"
            % (cfg.input, n_short, first_short))
    warn_notes(cfg, notes)
    return groups[0] + groups[1] + groups[2], [len(g) for g in groups], dropped


def warn_dropped(cfg, dropped):
    """The warning naming the individuals left out by max_missing (the first ten)."""
    if not dropped:
        return
    named = ", ".join("%s with %d" % (d.id, d.nb_na) for d in dropped[:10])
    if len(dropped) > 10:
        named += ", and %d more" % (len(dropped) - 10)
    err("\n%d %s left out: more than max_missing=%d missing allele values (%s); they are in no "
        "result line\n" % (len(dropped), "individual is" if len(dropped) == 1 else
                            "individuals are", cfg.max_missing, named))


def written_form(cfg, ind):
    parts = ["%8s\t" % ind.id]
    if cfg.birth_col != 0:
        parts.append("%4d\t" % ind.birth)
    if cfg.death_col != 0:
        parts.append("%4d\t" % ind.death)
    for a in ind.other:
        parts.append(a + "\t")
    return "".join(parts)


class Lookup:
    """First individual of the population with a given identifier."""

    def __init__(self, pop):
        self.n = len(pop)
        self.first = {}
        for i, ind in enumerate(pop):
            self.first.setdefault(ind.id, i)

    def __call__(self, name):
        return self.first.get(name, self.n)


# --------------------------------------------------------------------------
# Compatibility tests


def test_date(cfg, o, c, sex):
    if sex == "F":
        a, a2, max_age = cfg.age_dif_F, cfg.age_dif2_F, cfg.age_max_F
    elif sex == "M":
        a, a2, max_age = cfg.age_dif_M, cfg.age_dif2_M, cfg.age_max_M
    else:
        return True
    ob, od = float(o.birth), float(o.death)
    cb, cd = float(c.birth), float(c.death)
    if ob != -1.0 and cd != -1.0 and cd - ob < a2:
        return False
    if cb != -1.0 and cd != -1.0 and cd - cb < a:
        return False
    if ob != -1.0 and cb != -1.0 and ob - cb < a:
        return False
    if cb != -1.0 and od != -1.0 and od - cb < a:
        return False
    if max_age > 0 and ob != -1.0 and cb != -1.0 and ob - cb > max_age:
        return False
    return True


def exclusion(cfg, o, c):
    count = 0
    ot, ct = o.genotype, c.genotype
    for i in range(cfg.nb_loci):
        if count > cfg.max_incomp:
            break
        a, b, x, y = ot[2 * i], ot[2 * i + 1], ct[2 * i], ct[2 * i + 1]
        if a == -1 or b == -1 or x == -1 or y == -1:
            continue
        if x != a and x != b and y != a and y != b:
            count += 1
    return count


def pair_exclusion(cfg, o, mother, father):
    score = 0
    ot, mt, pt = o.genotype, mother.genotype, father.genotype
    for i in range(cfg.nb_loci):
        if score > cfg.max_incomp:
            break
        a, b = ot[2 * i], ot[2 * i + 1]
        x, y = mt[2 * i], mt[2 * i + 1]
        z, t = pt[2 * i], pt[2 * i + 1]

        def flags(v):
            if v == -1:
                return 1, 1
            f1 = 1 if (x == v or y == v or x == -1 or y == -1) else 0
            f2 = 1 if (z == v or t == v or z == -1 or t == -1) else 0
            return f1, f2

        a1, a2 = flags(a)
        b1, b2 = flags(b)
        if a1 + a2 + b1 + b2 == 0:
            score += 2
        elif a1 * b2 + a2 * b1 == 0:
            score += 1
    return score


def shared_alleles(cfg, o, c):
    total = 0
    ot, ct = o.genotype, c.genotype
    for i in range(cfg.nb_loci):
        a, b, x, y = ot[2 * i], ot[2 * i + 1], ct[2 * i], ct[2 * i + 1]
        ta = tb = 0
        if a != -1:
            if a == x:
                ta = 1
            if a == y:
                ta += 2
        if b != -1:
            if b == x:
                tb = 1
            if b == y:
                tb += 2
        if ta + tb == 0:
            pass
        elif ta == 3 and tb == 3:
            total += 2
        elif ta == tb or ta == 0 or tb == 0:
            total += 1
        else:
            total += 2
    return total


# --------------------------------------------------------------------------
# Result files


def open_results(cfg):
    """Every result file goes first to a temporary beside it; none replaces
    the previous file unless all of them are written."""
    handles = []
    for name in (cfg.pair, cfg.without, cfg.mother, cfg.father):
        temp = name + ".reference-tmp"
        try:
            handles.append((open(temp, "wb"), temp, name))
        except OSError as e:
            for h, t, _ in handles:
                h.close()
                os.remove(t)
            err("\nCouldn't open result file %s: %s\n" % (name, os.strerror(e.errno)))
            raise Stop(1)
    return handles


def close_results(handles, texts):
    for (h, _, _), lines in zip(handles, texts):
        h.write("".join(lines).encode(ENC))
        h.close()
    for _, temp, name in handles:
        os.replace(temp, name)


# --------------------------------------------------------------------------
# Exclusion-only search


def exclusion_search(cfg, pop, nb):
    handles = open_results(cfg)
    pair_f, without_f, mother_f, father_f = [], [], [], []
    n = len(pop)
    n0, n01 = nb[0], nb[0] + nb[1]
    mi = cfg.max_incomp
    lookup = Lookup(pop)
    total = 0
    console = cfg.silence == 0
    for i in range(n):
        o = pop[i]
        w_o = written_form(cfg, o)
        count = 0
        without_pair = 0
        one_excludes = [mi + 1] * n
        for j in range(n):
            if j != i and test_date(cfg, o, pop[j], pop[j].sex):
                one_excludes[j] = exclusion(cfg, o, pop[j])
        pair_excludes = {}
        for j in range(n):
            if one_excludes[j] > mi:
                continue
            start = n0 if j < n0 else (n01 if j < n01 else 0)
            for k in range(start, n):
                if (k != i and k != j and test_date(cfg, o, pop[k], pop[k].sex)
                        and one_excludes[k] <= mi):
                    pair_excludes[(j, k)] = pair_exclusion(cfg, o, pop[j], pop[k])

        def e2(j, k):
            return pair_excludes.get((j, k), mi + 1)

        def may_mother(j):
            return j < n0 or (j >= n01 and test_date(cfg, o, pop[j], "F"))

        def may_father(k):
            return n0 <= k < n01 or (k >= n01 and test_date(cfg, o, pop[k], "M"))

        for j in range(n):
            if one_excludes[j] > mi:
                continue
            pj = pop[j]
            w_j = written_form(cfg, pj)
            g_j = shared_alleles(cfg, o, pj)
            if may_mother(j):
                for k in range(n0, n):
                    if e2(j, k) <= mi and may_father(k):
                        without_pair += 1
                        count += 1
                        total += 1
                        pk = pop[k]
                        w_k = written_form(cfg, pk)
                        g_k = shared_alleles(cfg, o, pk)
                        if console:
                            out("%d %d %s%s%d %d %s%d %d %d\n" % (
                                total, count, w_o, w_j, one_excludes[j], g_j, w_k,
                                one_excludes[k], g_k, e2(j, k)))
                        pair_f.append("%s%s%d\t%d\t%s%d\t%d\t%d\n" % (
                            w_o, w_j, one_excludes[j], g_j, w_k, one_excludes[k], g_k, e2(j, k)))
            if may_mother(j):
                k = lookup(o.father)
                if o.father == "NA" or k == n:
                    without_pair += 1
                    mother_f.append("%sNA %s%d\t%d\n" % (w_o, w_j, one_excludes[j], g_j))
                elif e2(j, k) <= mi:
                    without_pair += 1
                    mother_f.append("%s%s %s%d\t%d\n" % (w_o, pop[k].id, w_j, e2(j, k), g_j))
            if may_father(j):
                k = lookup(o.mother)
                if o.mother == "NA" or k == n:
                    without_pair += 1
                    father_f.append("%sNA %s%d\t%d\n" % (w_o, w_j, one_excludes[j], g_j))
                elif e2(k, j) <= mi:
                    without_pair += 1
                    father_f.append("%s%s %s%d\t%d\n" % (w_o, pop[k].id, w_j, e2(k, j), g_j))
        if without_pair == 0:
            without_f.append(o.id + "\n")
    out("%d pairs have been found\n" % total)
    close_results(handles, (pair_f, without_f, mother_f, father_f))


# --------------------------------------------------------------------------
# Allele frequencies and likelihoods


class Freq:
    def __init__(self, cfg, pop):
        self.nb_loci = cfg.nb_loci
        self.vals = []
        self.f = []
        for loc in range(cfg.nb_loci):
            vals, counts, typed_copies = [], [], 0
            for ind in pop:
                for v in (ind.genotype[2 * loc], ind.genotype[2 * loc + 1]):
                    if v == -1:
                        continue
                    typed_copies += 1
                    try:
                        counts[vals.index(v)] += 1.0
                    except ValueError:
                        vals.append(v)
                        counts.append(1.0)
            self.vals.append(vals)
            self.f.append([c / typed_copies for c in counts])


def unknown_set(freq, e):
    """Vectors of a parent whose genotype is not known at all."""
    v1, v2 = [], []
    for loc in range(freq.nb_loci):
        f = freq.f[loc]
        p = 1 - e
        q = 1 - e
        d1, d2 = 1 - p, 1 - q
        # no listed allele equals a missing value, so p and q stay 1 - e
        v1.append([fj if d1 == 0 else fj * e / d1 for fj in f])
        v2.append([fj if d2 == 0 else fj * e / d2 for fj in f])
    return v1, v2


def allele_vector(vals, f, a, e):
    """Likelihood of each listed allele being the true one, for an allele typed
    as a: right with 1 - e, else any allele by its frequency. A missing allele
    (-1) tells nothing: every allele keeps its frequency, as for an unknown
    parent."""
    if a == -1:
        return list(f)
    return [f[j] * e + (1 - e) if vals[j] == a else f[j] * e for j in range(len(vals))]


def likelihood_set(freq, ind, e):
    v1, v2 = [], []
    for loc in range(freq.nb_loci):
        a1, a2 = ind.genotype[2 * loc], ind.genotype[2 * loc + 1]
        vals, f = freq.vals[loc], freq.f[loc]
        v1.append(allele_vector(vals, f, a1, e))
        v2.append(allele_vector(vals, f, a2, e))
    return v1, v2


def likelihood(child, father, mother):
    """Likelihood of the offspring's vectors given the two parent sets; the
    first parent set gives P, the second M."""
    prob = 1.0
    for loc in range(len(child[0])):
        o1, o2 = child[0][loc], child[1][loc]
        pm1, pm2 = mother[0][loc], mother[1][loc]
        pp1, pp2 = father[0][loc], father[1][loc]
        nv = len(o1)
        M = [(pm1[j] + pm2[j]) / 2 for j in range(nv)]
        P = [(pp1[j] + pp2[j]) / 2 for j in range(nv)]
        probi = 0.0
        for j in range(nv):
            o1j, o2j, Mj = o1[j], o2[j], M[j]
            for k in range(nv):
                probi += (o1j * o2[k] + o1[k] * o2j) * Mj * P[k]
            probi -= o1j * o2j * Mj * P[j]
        prob = probi * prob
    return prob


# --------------------------------------------------------------------------
# Likelihood search and its reports


def quotient(a, b):
    if b != 0:
        return a / b
    if a == 0 or a != a:
        return float("nan")
    return float("inf") if a > 0 else float("-inf")


def likelihood_search(cfg, pop, nb):
    freq = Freq(cfg, pop)
    handles = open_results(cfg)
    pair_f, without_f, mother_f, father_f = [], [], [], []
    n = len(pop)
    n0, n01 = nb[0], nb[0] + nb[1]
    mi = cfg.max_incomp
    e = cfg.error_rate
    s = cfg.sampling_rate
    unknown = unknown_set(freq, e)
    sets = [None] * n

    def set_of(j):
        if sets[j] is None:
            sets[j] = likelihood_set(freq, pop[j], e)
        return sets[j]

    lookup = Lookup(pop)
    console = cfg.silence == 0
    total = 0
    for i in range(n):
        o = pop[i]
        count = 0
        without_pair = 0
        prob_tot = probm = probp = 0.0
        child = set_of(i)
        prob0 = likelihood(child, unknown, unknown)
        prob1 = [0.0] * n
        one_excludes = [mi + 1] * n
        probt1 = [0.0] * n
        probt2 = [0.0] * n
        may_be_mother, may_be_father = [], []
        for j in range(n):
            if j == i:
                continue
            if (j < n0 or j >= n01) and test_date(cfg, o, pop[j], "F"):
                may_be_mother.append(j)
                one_excludes[j] = exclusion(cfg, o, pop[j])
            if j >= n0 and test_date(cfg, o, pop[j], "M"):
                may_be_father.append(j)
                one_excludes[j] = exclusion(cfg, o, pop[j])
        n_mothers, n_fathers = len(may_be_mother), len(may_be_father)
        pair_excludes = [[mi + 1] * n_fathers for _ in range(n_mothers)]
        prob2 = [[0.0] * n_fathers for _ in range(n_mothers)]
        for j, m in enumerate(may_be_mother):
            if one_excludes[m] > mi:
                continue
            parent1 = set_of(m)
            prob1[m] = likelihood(child, parent1, unknown)
            probm += prob1[m]
            for k, f in enumerate(may_be_father):
                if f == m or one_excludes[f] > mi:
                    continue
                pair_excludes[j][k] = pair_exclusion(cfg, o, pop[m], pop[f])
                if pair_excludes[j][k] <= mi:
                    parent2 = set_of(f)
                    prob2[j][k] = likelihood(child, parent1, parent2)
                    prob_tot += prob2[j][k]
                    probt1[m] += prob2[j][k]
                    probt2[f] += prob2[j][k]
        for k, f in enumerate(may_be_father):
            if one_excludes[f] <= mi:
                parent1 = set_of(f)
                prob1[f] = likelihood(child, parent1, unknown)
                probp += prob1[f]
        unsampled_mothers = (n_mothers + 1) * (1 - s) / s
        unsampled_fathers = (n_fathers + 1) * (1 - s) / s
        normalize = probm * unsampled_fathers + prob_tot + probp * unsampled_mothers + prob0 * unsampled_mothers * unsampled_fathers

        w_o = written_form(cfg, o)
        # pairs
        for j, m in enumerate(may_be_mother):
            if prob1[m] == 0:
                continue
            for k, f in enumerate(may_be_father):
                if pair_excludes[j][k] > mi:
                    continue
                without_pair = 1
                count += 1
                total += 1
                pm, pf = pop[m], pop[f]
                if normalize == 0:
                    p_con, p_file = "0", "%6d" % 0
                else:
                    v = prob2[j][k] / normalize
                    p_con, p_file = "%.4g" % v, "%6.4g" % v
                w_m, w_f = written_form(cfg, pm), written_form(cfg, pf)
                g_m, g_f = shared_alleles(cfg, o, pm), shared_alleles(cfg, o, pf)
                if console:
                    out("%d %d %s%s%d %d %s%d %d %d %s\n" % (
                        total, count, w_o, w_m, one_excludes[m], g_m, w_f, one_excludes[f], g_f,
                        pair_excludes[j][k], p_con))
                pair_f.append("%s%s%d\t%d\t%s%d\t%d\t%d\t%s\n" % (
                    w_o, w_m, one_excludes[m], g_m, w_f, one_excludes[f], g_f, pair_excludes[j][k], p_file))
        # mothers
        for j, m in enumerate(may_be_mother):
            if prob1[m] == 0:
                continue
            tail = "%s%d\t%d\t" % (written_form(cfg, pop[m]), one_excludes[m], shared_alleles(cfg, o, pop[m]))
            if unsampled_fathers == 0 and prob_tot == 0:
                plain = "%8d" % 0
            else:
                plain = "%8.4g" % quotient(probt1[m] + prob1[m] * unsampled_fathers, normalize)
            if cfg.father_col == 0:
                mother_f.append(w_o + tail + plain + "\n")
                without_pair = 1
                continue
            p = lookup(o.father)
            if o.father == "NA" or p == n:
                mother_f.append(w_o + "unknown " + tail + plain + "\n")
                without_pair = 1
                continue
            kk = may_be_father.index(p) if p in may_be_father else n_fathers
            if kk < n_fathers and prob2[j][kk] != 0:
                v = prob2[j][kk] / (probt2[p] + prob1[p] * unsampled_mothers)
                mother_f.append(w_o + pop[p].id + " " + tail + "%8.4g" % v + "\n")
                without_pair = 1
        # fathers
        for j, f in enumerate(may_be_father):
            if prob1[f] == 0:
                continue
            tail = "%s%d\t%d\t" % (written_form(cfg, pop[f]), one_excludes[f], shared_alleles(cfg, o, pop[f]))
            if unsampled_mothers == 0 and prob_tot == 0:
                plain = "%8d" % 0
            else:
                plain = "%8.4g" % quotient(probt2[f] + prob1[f] * unsampled_mothers, normalize)
            if cfg.mother_col == 0:
                father_f.append(w_o + tail + plain + "\n")
                without_pair = 1
                continue
            q = lookup(o.mother)
            if o.mother == "NA" or q == n:
                father_f.append(w_o + "unknown " + tail + plain + "\n")
                without_pair = 1
                continue
            kk = may_be_mother.index(q) if q in may_be_mother else n_mothers
            if kk < n_mothers and prob2[kk][j] != 0:
                v = prob2[kk][j] / (probt1[q] + prob1[q] * unsampled_fathers)
                father_f.append(w_o + pop[q].id + " " + tail + "%8.4g" % v + "\n")
                without_pair = 1
        if without_pair == 0:
            without_f.append(o.id + "\n")
    out("%d pairs have been found\n" % total)
    close_results(handles, (pair_f, without_f, mother_f, father_f))


# --------------------------------------------------------------------------


def run():
    cfg = Config()
    read_param(cfg)
    check_settings(cfg)
    check_result_names(cfg)
    lines = survey_table(cfg)
    pop, nb, dropped = load_table(cfg, lines)
    if not pop and cfg.pop_size > 0:
        # settings that leave nobody stop the run rather than empty the results
        err("\nNo individual left to analyse: none of the %d rows read of %s has an identifier "
            "and at most max_missing=%d missing allele values. The run stops and leaves the "
            "previous results as they are; raise #max_missing, or check #missing_data and the "
            "layout\n" % (cfg.pop_size, cfg.input, cfg.max_missing))
        raise Stop(1)
    out("%d females \n" % nb[0])
    out("%d males \n" % nb[1])
    out("%d individuals of unknown sex\n" % nb[2])
    out("total: %d individuals used\n" % (nb[0] + nb[1] + nb[2]))
    warn_dropped(cfg, dropped)
    if cfg.cal_prob != 0:
        likelihood_search(cfg, pop, nb)
    else:
        exclusion_search(cfg, pop, nb)
    out("completed\n")
    return 0


def main():
    try:
        status = run()
    except Stop as stop:
        status = stop.status
    sys.stdout.flush()
    sys.stderr.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
