// The likelihood of a missing allele: a candidate parent untyped at a locus
// must weigh there exactly as an unknown parent does, so that its likelihood
// ratio against an unknown parent is the one of the loci it is typed at.
// The factors formed several at a time give the bits of one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "genotypes/allele_probabilities.h"
#include "kernels/factors.h"
#include "random_genotypes.h"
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

// The likelihoods of many candidates and pairs, whose factors are formed
// several at a time side by side, are bit for bit those made of the factors
// formed one by one, on loci of 2 to 30 alleles (where the pairs' factors
// have no table) and with missing genotypes.
TEST(FactorLanes, SameBitsAsOneFactorAtATime) {
    std::mt19937 rng(11);
    const std::vector<int> counts = {2, 30, 5, 17, 3, 25, 9, 2, 12, 30, 7, 21};
    const std::vector<Draw> drawn = draw(rng, 120, counts);
    std::vector<Individual> pop;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        Individual ind;
        ind.id = std::to_string(k);
        ind.sex = k % 2 == 0 ? 'F' : 'M';
        ind.genotype = drawn[k].genotype;
        for (const int a : drawn[k].genotype) ind.missing_alleles += a < 0;
        pop.push_back(ind);
    }
    std::stable_partition(pop.begin(), pop.end(), [](const Individual& x) { return x.sex == 'F'; });
    Settings settings;
    settings.locus_count = static_cast<int>(counts.size());
    settings.error_rate = 0.01;
    const int nb[3] = {60, 60, 0};
    AlleleProbabilities freq(settings.locus_count);
    freq.count_frequencies(pop, static_cast<int>(pop.size()), 1);
    // Two contexts, so that neither reads a factor the other stored.
    const SearchContext lanes(settings, pop, nb, &freq, 1), alone(settings, pop, nb, &freq, 1);
    const LikelihoodFactors& f = *alone.fact;
    const GenotypeClasses& c = *alone.classes;
    std::vector<double> x, one(static_cast<std::size_t>(settings.locus_count));
    std::vector<double> scratch(f.scratch_size());
    const auto same = [](const Likelihood& a, const Likelihood& b) {
        return a.log10() == b.log10() || (a.is_zero() && b.is_zero());
    };
    for (int o = 0; o < 120; o += 7)
        for (int p = 0; p < 120; p += 3) {
            for (int l = 0; l < settings.locus_count; ++l)
                one[static_cast<std::size_t>(l)] =
                    f.single(l, c.class_of(o, l), c.class_of(p, l), scratch.data());
            EXPECT_TRUE(same(lanes.fact->single_likelihood(o, p, x),
                             Likelihood::product(one.data(), settings.locus_count)))
                << o << " " << p;
            const int q = (p * 7 + 5) % 120;
            for (int l = 0; l < settings.locus_count; ++l)
                one[static_cast<std::size_t>(l)] =
                    f.pair(l, c.class_of(o, l), c.class_of(p, l), c.class_of(q, l), scratch.data());
            EXPECT_TRUE(same(lanes.fact->pair_likelihood(o, p, q, x),
                             Likelihood::product(one.data(), settings.locus_count)))
                << o << " " << p << " " << q;
        }
}
