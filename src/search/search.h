// Parentage searches: every individual in turn as offspring against every
// candidate mother, father and pair; the four result files and the console
// lines. Each runs in stages: a read-only context built once, each
// offspring scored into a result (on every thread), and the results
// written in population order.
#pragma once

#include <vector>

#include "genotypes/allele_probabilities.h"
#include "output/result_files.h"
#include "output/result_lines.h"
#include "population/population.h"
#include "search/context.h"

namespace parentage {

// What a search found, for the summary of the run.
struct SearchSummary {
    long long pairs = 0;           // pair lines written
    long long with_candidate = 0;  // offspring with at least one line in a result file
    long long with_pair = 0;       // offspring with at least one pair line
    AssignmentSummary assignments; // with the assignments
};

// Both write the pair, without, mother and father files of `files`.
// A shard (the setting `shard`) scores the offspring of its block alone.

// Exclusion-only search (no allele frequency, no likelihood).
SearchSummary test2(ResultFiles& files, const std::vector<Individual>& pop, const int nb[3]);

// Likelihood search, with the frequency table of the whole population.
// `seuils`: the confidence levels of the assignments, when simulated.
SearchSummary test(ResultFiles& files, const std::vector<Individual>& pop, const int nb[3],
                   const AlleleProbabilities& freq, const Levels* thresholds = nullptr);

} // namespace parentage
