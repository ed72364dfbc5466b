// Allele frequencies and genotype likelihoods.
//
// An AlleleProbabilities holds, for every locus, the allele values met in the population (in
// order of first appearance) and two real vectors with one entry per allele.
// As the frequency table, prob1 holds the allele frequencies and prob2 zeros;
// as a likelihood set (a copy of the frequency table refilled for one
// individual), prob1 and prob2 are the likelihood vectors of its two alleles.
#pragma once

#include <iosfwd>
#include <vector>

#include "genotypes/likelihood.h"
#include "input/individual.h"

namespace parentage {

class AlleleProbabilities {
  public:
    int locus_count;
    std::vector<int> allele_count; // alleles listed at each locus
    std::vector<int> typed_copies; // non-missing allele copies counted at each locus
    std::vector<std::vector<int>> allele_values;
    std::vector<std::vector<double>> prob1;
    std::vector<std::vector<double>> prob2;

    explicit AlleleProbabilities(int loci); // every locus empty
    // The likelihood set of `ind` given the frequency table `frequencies`.
    AlleleProbabilities(const AlleleProbabilities& frequencies, const Individual& ind,
                        double error_rate);
    AlleleProbabilities(const AlleleProbabilities&) = default;
    AlleleProbabilities& operator=(const AlleleProbabilities&) = default;

    // Refills the vectors of this set (which carries the allele lists of
    // `frequencies`) for `ind`. Allocates nothing.
    void fill_likelihoods(const AlleleProbabilities& frequencies, const Individual& ind,
                          double error_rate);
    // Counts the alleles of the first `nb` individuals of `pop`, on up to
    // `threads` threads (the table is the same for any number).
    void count_frequencies(const std::vector<Individual>& pop, int nb, int threads);
    void print(std::ostream& os) const;
    // Likelihood of this (offspring) set given the two parents' sets: the
    // definition, which the searches compute from tables (kernels/factors.h).
    Likelihood extended_probability(const AlleleProbabilities& father,
                                    const AlleleProbabilities& mother) const;
    // The same as a plain double (0 once below the range of doubles).
    double probability(const AlleleProbabilities& father, const AlleleProbabilities& mother) const {
        return extended_probability(father, mother).value();
    }
};

} // namespace parentage
