// The record of one individual, as a row of the input table (or a sample of
// a genotype file and its row in the life-history table) gives it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <parentage/genotype.h>

namespace parentage {

struct Settings;

struct Individual {
    char sex = 'N';      // 'F', 'M'; anything else is unknown sex ('N' when missing)
    double birth = -1.0; // -1.0 when missing
    double death = -1.0;
    Genotype genotype; // two alleles per locus, -1 when missing (genotype.h)
    std::string id;
    std::string mother = "NA"; // the declared parents' identifiers
    std::string father = "NA";
    std::vector<std::string> other; // the other columns
    int missing_alleles = 0;        // missing allele values

    Individual() = default;
    // Every allele missing, every other column "NA".
    Individual(int loci, int other_columns);

    // id, dates, then the genotype, for a look while debugging.
    void print(std::ostream& os) const;
    // The result-file form: identifier, dates (when the table has those
    // columns), other columns, each followed by a TAB.
    void write(std::ostream& os, const Settings& settings) const;
};

} // namespace parentage
