// Marker summary: for every locus, how well typed and how informative it is
// for parentage, from the allele frequencies the likelihood search uses; and
// the power of the whole panel. Written as a TSV table with a header.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <parentage/results.h>

#include "genotypes/allele_probabilities.h"
#include "input/individual.h"

namespace parentage {

// Every locus of `freq` (the table count_frequencies made from the first `n`
// individuals of `pop`), named by `names` (as many as the loci, or none),
// with its Hardy-Weinberg test (the Markov chains of loci with more than
// two alleles seeded by `seed`), the loci shared out on `threads` threads.
std::vector<LocusSummary> summarize_loci(const std::vector<Individual>& pop, int n,
                                         const AlleleProbabilities& freq,
                                         const std::vector<std::string>& names = {}, int seed = 1,
                                         int threads = 1);

} // namespace parentage
