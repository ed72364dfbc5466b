// The likelihood of a missing allele: a candidate parent untyped at a locus
// must weigh there exactly as an unknown parent does, so that its likelihood
// ratio against an unknown parent is the one of the loci it is typed at.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "genotypes/allele_probabilities.h"
#include "search/context.h"

using namespace parentage;

namespace {

struct MissingLocus : SettingsTable {
    // Offspring 0, its mother 1 typed everywhere, the same mother 2 untyped
    // at locus 0, and unrelated females for the frequencies; `drop_first`
    // leaves locus 0 out of every genotype.
    std::vector<Individual> population(bool drop_first) const {
        const std::vector<std::vector<int>> rows = {
            {106, 102, 200, 204, 300, 300, 400, 406}, // offspring
            {106, 104, 204, 206, 300, 302, 406, 408}, // mother
            {-1, -1, 204, 206, 300, 302, 406, 408},   // the mother, locus 0 missing
            {102, 104, 200, 202, 302, 304, 400, 402}, {104, 100, 202, 206, 300, 304, 402, 408},
            {100, 100, 200, 206, 304, 306, 404, 406}, {102, 102, 204, 204, 302, 306, 400, 404},
        };
        std::vector<Individual> pop;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            Individual ind;
            ind.id = std::to_string(k);
            ind.sex = 'F';
            ind.genotype.assign(rows[k].begin() + (drop_first ? 2 : 0), rows[k].end());
            for (const int a : ind.genotype) ind.missing_alleles += a < 0;
            pop.push_back(ind);
        }
        return pop;
    }

    // log10 of L(offspring | candidate c, unknown father) / L(offspring |
    // two unknown parents).
    double log_ratio(const std::vector<Individual>& pop, int c) {
        settings.locus_count = static_cast<int>(pop[0].genotype.size() / 2);
        settings.error_rate = 0.01;
        settings.sampling_rate = 0.8;
        const int nb[3] = {static_cast<int>(pop.size()), 0, 0};
        AlleleProbabilities freq(settings.locus_count);
        freq.count_frequencies(pop, static_cast<int>(pop.size()), 1);
        const SearchContext ctx(settings, pop, nb, &freq, 1);
        std::vector<double> x;
        const int o = ctx.geno.rank(0), r = ctx.geno.rank(c);
        return (ctx.fact->single_likelihood(o, r, x) / ctx.fact->no_parent_likelihood(o, x))
            .log10();
    }
};

TEST_F(MissingLocus, WeighsAsAnUnknownParentAtThatLocus) {
    // The frequencies at locus 0 come from the typed individuals only, so
    // the other loci's factors are the same in both populations.
    const double typed = log_ratio(population(false), 1);
    const double untyped = log_ratio(population(false), 2);
    const double without_locus = log_ratio(population(true), 1);
    EXPECT_NEAR(untyped, without_locus, 1e-12);
    // The mother shares a rare allele at locus 0: typed there, she is
    // likelier.
    EXPECT_GT(typed, untyped + 0.1);
}

} // namespace
