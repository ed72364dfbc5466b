"""The assignments against a known pedigree.

    assignments.py PARENTAGE WORKDIR

On a simulated population (tests/pedigree.py: about 2,000 individuals, 15
microsatellites, 1% genotyping error, 80% sampled), the run's strict-level
assignments must be false for at most 2% of offspring, and the false share
the simulation predicts at that level must be within 2 points of the share
measured against the true pedigree. The run is repeated on 1 and 2 threads:
every file the same.
"""

import csv
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pedigree import pedigree, param_text, write_table  # noqa: E402


def run(binary, folder, threads):
    os.makedirs(folder, exist_ok=True)
    p = subprocess.run([binary, "-C", folder, "-t", str(threads), "--no-progress",
                        "--no-summary"], capture_output=True, text=True, timeout=300,
                       preexec_fn=capped)
    if p.returncode != 0:
        sys.exit("run failed: %s" % p.stderr)
    return p.stderr


def capped():
    """No file of a run may pass 256 MB."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 20, 256 << 20))


def main():
    binary, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rows, truth = pedigree(seed=11)
    outputs = {}
    for threads in (1, 2):
        folder = os.path.join(work, "t%d" % threads)
        os.makedirs(folder, exist_ok=True)
        write_table(os.path.join(folder, "input.txt"), rows)
        with open(os.path.join(folder, "param.txt"), "w") as f:
            f.write(param_text(len(rows), 15, 0.8, 0.01,
                               "#assignments=assignments.tsv\n#simulate=10000\n"))
        err = run(binary, folder, threads)
        outputs[threads] = {n: open(os.path.join(folder, n), "rb").read()
                            for n in ("assignments.tsv", "rates.tsv", "pair.txt")}
    for n in outputs[1]:
        if outputs[1][n] != outputs[2][n]:
            sys.exit("%s differs between 1 and 2 threads" % n)

    with open(os.path.join(work, "t1", "assignments.tsv")) as f:
        table = list(csv.DictReader(f, delimiter="\t"))
    strict = [x for x in table if x["confidence"] == "strict"]
    wrong = 0
    for x in strict:
        mother, father = truth[x["offspring"]]
        if (x["mother"] != "NA" and x["mother"] != mother) or \
           (x["father"] != "NA" and x["father"] != father):
            wrong += 1
    ids = {r["id"] for r in rows}
    both = sum(1 for x in table if all(p is not None and p in ids for p in truth[x["offspring"]]))
    measured = wrong / len(strict) if strict else float("nan")
    predicted = float(strict[0]["expected_fdr"]) if strict else float("nan")
    print(err.strip())
    print("offspring %d, both parents sampled %d, strict %d, wrong %d: measured %.4f, "
          "predicted %.4f" % (len(table), both, len(strict), wrong, measured, predicted))
    ok = True
    if len(strict) < 0.25 * both:
        print("too few strict assignments")
        ok = False
    if not measured <= 0.02:
        print("more than 2% of strict assignments are false")
        ok = False
    if not abs(measured - predicted) <= 0.02:
        print("predicted false share more than 2 points from the measured one")
        ok = False
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
