// Marker summary: for every locus, how well typed and how informative it is
// for parentage, from the allele frequencies the likelihood search uses; and
// the power of the whole panel. Written as a TSV table with a header.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "genotypes/allele_probabilities.h"
#include "population/population.h"

namespace parentage {

// One locus. A value that cannot be computed (no typed individual, fewer
// than two allele copies) is NaN and written NA.
struct LocusSummary {
    long long typed_count = 0; // individuals typed at both alleles
    int alleles = 0;           // alleles of the frequency table
    double ho = 0;             // observed heterozygosity, among the typed
    double he = 0;             // expected heterozygosity (unbiased)
    double pic = 0;            // polymorphic information content
    double ne1 = 1;            // non-exclusion probability, first parent
    double ne2 = 1;            // non-exclusion probability, second parent
    double nepp = 1;           // non-exclusion probability, parent pair
    double is_zero = 0;        // estimated null-allele frequency
};

// Every locus of `freq` (the table calc_freq made from the first `n`
// individuals of `pop`).
std::vector<LocusSummary> summarize_loci(const std::vector<Individual>& pop, int n,
                                         const AlleleProbabilities& freq);

// The table: a header, one row per locus (numbered from 1), then the row
// "combined" with the panel's non-exclusion probabilities.
void write_loci(std::ostream& os, const std::vector<LocusSummary>& loci);

// Writes the table to the file `nom`; a file that cannot be written stops
// the run.
void write_loci(const std::string& name, const std::vector<LocusSummary>& loci);

} // namespace parentage
