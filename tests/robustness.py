"""Odd and broken inputs: the program must end by itself, with status 0 or 1,
and without a sanitizer report, whatever the table and settings hold.

    python3 tests/robustness.py PATH/TO/parentage [CASES]

Each case (fixed seeds) is a table of random bytes or of loosely formed rows,
with a random subset of extreme settings. Outputs are not compared (the
differential test does that on well-formed cases); only the way the run ends.
"""
import os
import random
import subprocess
import sys
import tempfile

SETTINGS = [
    ("nb_loci", ["0", "1", "3", "5", "-1", "999999999"]),
    ("pop_size", ["0", "5", "100", "2147483647"]),
    ("header", ["0", "1", "7"]),
    ("separator", ["tab", "esp", ";", ""]),
    ("father_col", ["0", "6", "3"]),
    ("mother_col", ["0", "5"]),
    ("nb_other_col", ["0", "2"]),
    ("max_incomp", ["-1", "0", "2", "2147483647", "-2147483648"]),
    ("max_missing", ["-1", "0", "5", "1000"]),
    ("cal_prob", ["0", "1"]),
    ("error_rate", ["0", "0.5", "1", "1e-320"]),
    ("sampling_rate", ["1", "0.5", "1e-300", "5e-324"]),
    ("age_dif_F", ["0", "-5", "1e308"]),
    ("age_dif2_M", ["0", "-1e308"]),
    ("silence", ["1"]),
    ("assignments", ["a.tsv"]),
    ("report", ["r.html"]),
    ("simulate", ["0", "1", "300"]),
    ("sim_related", ["0", "1"]),
    ("age_max_M", ["0", "2", "1e308"]),
]


def table(r):
    if r.random() < 0.5:
        alphabet = b"\t \n\r?#=-0123456789abcFMNf;,.\x00"
        return bytes(r.choice(alphabet) for _ in range(r.randint(0, 1500)))
    lines = []
    for _ in range(r.randint(0, 30)):
        f = ["i%d" % r.randint(0, 30), r.choice("FM?f"),
             str(r.choice([-1, 1990, 2000, 2001, r.randint(-5, 3000)])),
             r.choice(["?", "2005", ""]), r.choice(["?", "i%d" % r.randint(0, 30)])]
        f += [r.choice(["1", "2", "3", "?", "", "-1", "99999999"]) for _ in range(r.randint(0, 12))]
        lines.append("\t".join(f))
    return ("h\n" + "\n".join(lines) + r.choice(["", "\n", "\r\n"])).encode()


def main(argv):
    if len(argv) < 2:
        print("usage: robustness.py PATH/TO/parentage [CASES]", file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[1])
    cases = int(argv[2]) if len(argv) > 2 else 150
    failed = 0
    for seed in range(cases):
        r = random.Random(seed)
        with tempfile.TemporaryDirectory(prefix="parentage-robust-") as d:
            with open(os.path.join(d, "input.txt"), "wb") as f:
                f.write(table(r))
            entries = ["#%s=%s" % (k, r.choice(v)) for k, v in SETTINGS if r.random() < 0.5]
            with open(os.path.join(d, "param.txt"), "w") as f:
                f.write("\n".join(entries) + "\n")
            try:
                p = subprocess.run([binary], cwd=d, capture_output=True, timeout=60,
                                   stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                print("seed %d: no end within 60 s; param.txt: %s" % (seed, " ".join(entries)))
                failed += 1
                continue
            if p.returncode not in (0, 1) or b"runtime error" in p.stderr or b"Sanitizer" in p.stderr:
                print("seed %d: status %d; param.txt: %s" % (seed, p.returncode, " ".join(entries)))
                print(p.stderr[-2000:].decode("latin-1"))
                failed += 1
    print("%d passed, %d failed" % (cases - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
