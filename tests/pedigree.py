"""A simulated population with a known pedigree, for tests of the assignments.

Overlapping generations of a polygynous species: founders, then generations
whose mothers and fathers are drawn among the adults of the two generations
before, a few adults having most offspring, so that the table holds full and
half siblings, grandparents, aunts and uncles beside each offspring's parents.
Genotypes at codominant loci (microsatellites of about ten alleles, or SNPs)
are inherited, then typed with an error rate and a missing rate; each
individual is in the table with probability `sampled`, its sex written as
unknown (`U`) with probability `unknown_sex`.

    pedigree(seed, ...) -> (rows, truth)

rows: the individuals kept, as dicts (id, sex, birth, alleles); truth: id ->
(mother id, father id), None for a founder's parents.
"""

import random


def frequencies(r, n_alleles):
    w = [r.gammavariate(1.0, 1.0) for _ in range(n_alleles)]
    s = sum(w)
    return [x / s for x in w]


def draw(r, values, freq):
    return r.choices(values, weights=freq)[0]


def pedigree(seed, n_founders=200, n_generations=6, per_generation=300, n_loci=15,
             n_alleles=10, error=0.01, missing=0.02, sampled=0.8, unknown_sex=0.0):
    r = random.Random(seed)
    loci = []
    for _ in range(n_loci):
        values = list(range(100, 100 + 2 * n_alleles, 2))
        loci.append((values, frequencies(r, n_alleles)))
    people = []  # dicts: id, sex, birth, gen, true genotype, mother, father

    def founder_genotype():
        return [(draw(r, v, f), draw(r, v, f)) for v, f in loci]

    for k in range(n_founders):
        people.append({"id": "F%04d" % k, "sex": "F" if k % 2 == 0 else "M",
                       "birth": r.randint(0, 2), "gen": 0, "g": founder_genotype(),
                       "mother": None, "father": None})
    for gen in range(1, n_generations + 1):
        adults = [p for p in people if gen - 2 <= p["gen"] <= gen - 1]
        mothers = [p for p in adults if p["sex"] == "F"]
        fathers = [p for p in adults if p["sex"] == "M"]
        # Uneven success: a few parents have many offspring.
        wm = [r.paretovariate(1.5) for _ in mothers]
        wf = [r.paretovariate(1.2) for _ in fathers]
        for k in range(per_generation):
            m = r.choices(mothers, weights=wm)[0]
            f = r.choices(fathers, weights=wf)[0]
            g = [(a[r.randint(0, 1)], b[r.randint(0, 1)]) for a, b in zip(m["g"], f["g"])]
            people.append({"id": "G%d_%04d" % (gen, k), "sex": r.choice("FM"),
                           "birth": 3 * gen + r.randint(0, 2), "gen": gen, "g": g,
                           "mother": m["id"], "father": f["id"]})
    rows, truth = [], {}
    for p in people:
        truth[p["id"]] = (p["mother"], p["father"])
        if r.random() >= sampled:
            continue
        alleles = []
        for (a, b), (values, freq) in zip(p["g"], loci):
            if r.random() < missing:
                alleles += ["?", "?"]
                continue
            for x in (a, b):
                alleles.append(str(draw(r, values, freq) if r.random() < error else x))
        sex = "U" if r.random() < unknown_sex else p["sex"]
        rows.append({"id": p["id"], "sex": sex, "birth": p["birth"], "alleles": alleles})
    r.shuffle(rows)
    return rows, truth


def write_table(path, rows):
    with open(path, "w") as out:
        n_loci = len(rows[0]["alleles"]) // 2 if rows else 0
        head = ["id", "sex", "birth"] + ["L%02d%s" % (k + 1, c) for k in range(n_loci)
                                         for c in "ab"]
        out.write("\t".join(head) + "\n")
        for x in rows:
            out.write("\t".join([x["id"], x["sex"], str(x["birth"])] + x["alleles"]) + "\n")


def param_text(n_rows, n_loci, sampled, error, extra="", max_missing=4, max_incomp=2):
    return ("#input=input.txt\n#header=1\n#separator=tab\n#nb_loci=%d\n#pop_size=%d\n"
            "#sexe_col=2\n#birth_col=3\n#death_col=0\n#mother_col=0\n#father_col=0\n"
            "#missing_data=?\n#max_missing=%d\n#max_incomp=%d\n#age_dif_F=1\n#age_dif_M=1\n"
            "#sampling_rate=%g\n#error_rate=%g\n#silence=1\n%s"
            % (n_loci, n_rows, max_missing, max_incomp, sampled, error, extra))
