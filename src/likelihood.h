// Allele frequencies and genotype likelihoods.
//
// A proba holds, for every locus, the allele values met in the population (in
// order of first appearance) and two real vectors with one entry per allele.
// As the frequency table, prob1 holds the allele frequencies and prob2 zeros;
// as a likelihood set (a copy of the frequency table refilled for one
// individual), prob1 and prob2 are the likelihood vectors of its two alleles.
#pragma once

#include <iosfwd>
#include <vector>

#include "population.h"

class proba {
  public:
    int nb_loci;
    std::vector<int> nb_val; // alleles listed at each locus
    std::vector<int> nb_ind; // non-missing allele copies counted at each locus
    std::vector<std::vector<int>> list_val;
    std::vector<std::vector<double>> prob1;
    std::vector<std::vector<double>> prob2;

    proba(); // nb_loci from the setting, every locus empty
    // The likelihood set of `ind` given the frequency table `proba1`.
    proba(const proba& proba1, const individu& ind, double error_rate);
    proba(const proba&) = default;
    proba& operator=(const proba&) = default;

    // Refills the vectors of this set (which carries the allele lists of
    // proba1) for `ind`. Allocates nothing.
    void cal_prob(const proba& proba1, const individu& ind, double error_rate);
    // Counts the alleles of the first `nb` individuals of `pop`.
    void calc_freq(const std::vector<individu>& pop, int nb);
    void affiche(std::ostream& os) const;
    void affiche() const;
    // Likelihood of this (offspring) set given the two parents' sets.
    // Allocates nothing.
    double probabilite(const proba& pere, const proba& mere) const;
};
