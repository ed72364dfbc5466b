#!/usr/bin/env python3
"""Writes the bundled example as genotype files: deer.vcf and life.tsv.

The red deer table input.txt beside this script, split the way a
genotyping pipeline and a field database would hand it over:
  - life.tsv, the life-history table: id, sex, birth, death, mother (the
    table's codes: "?" for a missing value);
  - deer.vcf, one variant per microsatellite locus and one sample per typed
    animal. A microsatellite has more than two alleles, so REF is the
    shortest allele seen and ALT the longer ones, in order of size, each a
    symbolic allele named by its size (<S236>); the calls are allele
    indices ("0/2"), "./." for a failed locus.

`parentage --vcf deer.vcf --life life.tsv` with param.txt then finds what
the run on input.txt finds: allele indices stand for the sizes, and only
which alleles are equal matters. Python 3 standard library only.

    python3 examples/make_vcf.py
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
MISSING = "?"
ROLES = 5  # id, sex, birth, death, mother


def main():
    with open(os.path.join(HERE, "input.txt"), encoding="utf-8") as f:
        lines = [l.rstrip("\r\n").split("\t") for l in f if l.strip()]
    header, lines = lines[0], lines[1:]
    loci = (len(header) - ROLES) // 2

    with open(os.path.join(HERE, "life.tsv"), "w", encoding="utf-8") as f:
        f.write("id\tsex\tbirth\tdeath\tmother\n")
        for l in lines:
            f.write("\t".join(c if c else MISSING for c in l[:ROLES]) + "\n")

    with open(os.path.join(HERE, "deer.vcf"), "w", encoding="utf-8") as f:
        f.write("##fileformat=VCFv4.2\n")
        f.write("##source=examples/make_vcf.py from input.txt\n")
        f.write("##contig=<ID=loci>\n")
        f.write("##comment=ALT <S236> is the allele of size 236; REF is the shortest\n")
        f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t")
        f.write("\t".join(l[0] for l in lines) + "\n")
        for k in range(loci):
            columns = (ROLES + 2 * k, ROLES + 2 * k + 1)
            sizes = sorted({int(l[c]) for l in lines for c in columns
                              if l[c] not in ("", MISSING)})
            index = {t: i for i, t in enumerate(sizes)}
            name = header[columns[0]][:-1]  # Ce01a -> Ce01
            alt = ",".join("<S%d>" % t for t in sizes[1:]) or "."
            fields = ["loci", str(k + 1), name, "N", alt, ".", "PASS", ".", "GT"]
            for l in lines:
                a, b = (l[c] for c in columns)
                fields.append("/".join("." if x in ("", MISSING) else str(index[int(x)])
                                       for x in (a, b)))
            f.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
