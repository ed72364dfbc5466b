// The Hardy-Weinberg tests against the exact test computed the long way:
// every genotype table with the observed allele counts, its probability
// from the multinomial (n! prod n_a! 2^H / ((2n)! prod n_ij!)), and the
// p-value the sum over the tables no likelier than the observed one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "genotypes/allele_probabilities.h"
#include "genotypes/hardy_weinberg.h"
#include "genotypes/marker_summary.h"
#include "input/individual.h"

using namespace parentage;

namespace {

double log_factorial(long long n) {
    return std::lgamma(static_cast<double>(n) + 1.0);
}

// log probability of a genotype table of k alleles given its allele counts.
double log_table_probability(const std::vector<long long>& t, int k) {
    long long n = 0, heterozygotes = 0;
    std::vector<long long> copies(static_cast<std::size_t>(k), 0);
    double p = 0;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j <= i; ++j) {
            const long long c = t[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
            n += c;
            copies[static_cast<std::size_t>(i)] += c;
            copies[static_cast<std::size_t>(j)] += c;
            if (i != j) heterozygotes += c;
            p -= log_factorial(c);
        }
    p += log_factorial(n) - log_factorial(2 * n) +
         static_cast<double>(heterozygotes) * std::log(2.0);
    for (const long long c : copies) p += log_factorial(c);
    return p;
}

// The exact p-value by enumeration of every table of n genotypes with the
// observed table's allele counts (small n only).
double exact_by_enumeration(const std::vector<long long>& observed, int k) {
    const std::size_t cells = observed.size();
    long long n = 0;
    std::vector<long long> copies(static_cast<std::size_t>(k), 0);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j <= i; ++j) {
            const long long c = observed[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
            n += c;
            copies[static_cast<std::size_t>(i)] += c;
            copies[static_cast<std::size_t>(j)] += c;
        }
    const double mine = log_table_probability(observed, k);
    double total = 0, no_likelier = 0;
    std::vector<long long> t(cells, 0);
    const std::function<void(std::size_t, long long)> fill = [&](std::size_t cell, long long left) {
        if (cell + 1 == cells) {
            t[cell] = left;
            std::vector<long long> c(static_cast<std::size_t>(k), 0);
            for (int i = 0; i < k; ++i)
                for (int j = 0; j <= i; ++j) {
                    c[static_cast<std::size_t>(i)] +=
                        t[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
                    c[static_cast<std::size_t>(j)] +=
                        t[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
                }
            if (c != copies) return;
            const double p = std::exp(log_table_probability(t, k));
            total += p;
            if (std::log(p) <= mine + 1e-9) no_likelier += p;
            return;
        }
        for (long long v = 0; v <= left; ++v) {
            t[cell] = v;
            fill(cell + 1, left - v);
        }
    };
    fill(0, n);
    EXPECT_NEAR(total, 1.0, 1e-9) << "the tables' probabilities do not sum to 1";
    return no_likelier / total;
}

} // namespace

// Two alleles: (heterozygotes, homozygotes of each allele), from a deficit
// of heterozygotes to an excess, with one allele rare or absent.
TEST(HardyWeinberg, TwoAllelesMatchEnumeration) {
    const struct {
        long long het, hom1, hom2;
    } cases[] = {{10, 10, 10}, {2, 9, 9}, {18, 1, 1}, {0, 5, 15}, {1, 0, 19},
                 {0, 0, 20},   {7, 3, 0}, {3, 1, 6},  {0, 1, 0}};
    std::vector<double> work;
    for (const auto& c : cases) {
        // Table order: allele 0 homozygote, heterozygote, allele 1 homozygote.
        const double expected = exact_by_enumeration({c.hom1, c.het, c.hom2}, 2);
        EXPECT_NEAR(hwe_exact_two_alleles(c.het, c.hom1, c.hom2, work), expected, 1e-9)
            << c.het << " heterozygotes, " << c.hom1 << " and " << c.hom2 << " homozygotes";
    }
}

// At the counts of a large panel the recurrence must not overflow: a
// table at proportions is likely, a deficit of heterozygotes is not.
TEST(HardyWeinberg, TwoAllelesAtLargeCounts) {
    std::vector<double> work;
    const double balanced = hwe_exact_two_alleles(50000, 25000, 25000, work);
    EXPECT_GT(balanced, 0.9);
    EXPECT_LE(balanced, 1.0);
    const double deficit = hwe_exact_two_alleles(30000, 35000, 35000, work);
    EXPECT_GE(deficit, 0.0);
    EXPECT_LT(deficit, 1e-12);
}

// More alleles: the Markov chain estimates the exact p-value closely, at
// the small counts where a chi-square test is off, and is fixed by its seed.
TEST(HardyWeinberg, MarkovChainMatchesEnumeration) {
    // Cells in the order (0,0), (1,0), (1,1), (2,0), (2,1), (2,2).
    const std::vector<std::vector<long long>> tables = {
        {2, 3, 1, 2, 1, 1}, // near proportions
        {4, 0, 4, 0, 0, 2}, // only homozygotes: a strong deficit
        {0, 4, 0, 3, 3, 0}, // only heterozygotes
        {1, 2, 0, 1, 0, 0}, // four individuals
    };
    for (const auto& t : tables) {
        const double expected = exact_by_enumeration(t, 3);
        GenotypeCounts g;
        g.alleles = 3;
        g.counts = t;
        const double estimate = hwe_markov_chain(g, 1, 0);
        EXPECT_NEAR(estimate, expected, 0.01) << "table starting " << t[0] << "," << t[1];
        EXPECT_EQ(estimate, hwe_markov_chain(g, 1, 0)) << "not fixed by the seed";
    }
}

// Through the marker summary: the typed individuals only, the alleles in
// any order, the same p-values on any number of threads; NaN with a single
// allele.
TEST(HardyWeinberg, MarkerSummaryColumn) {
    std::vector<Individual> pop(12);
    // Locus 1: two alleles, all heterozygotes (an excess); locus 2: three
    // alleles; locus 3: one allele.
    const int genotypes[12][6] = {
        {100, 102, 1, 2, 7, 7}, {102, 100, 2, 3, 7, 7}, {100, 102, 3, 3, 7, 7},
        {102, 100, 1, 1, 7, 7}, {100, 102, 1, 3, 7, 7}, {102, 100, 2, 2, 7, 7},
        {100, 102, 1, 2, 7, 7}, {102, 100, 3, 1, 7, 7}, {100, 102, 2, 2, 7, 7},
        {102, 100, 1, 1, 7, 7}, {-1, 102, 3, 2, 7, 7},  {100, -1, 1, 1, 7, 7}};
    for (std::size_t i = 0; i < pop.size(); ++i) {
        pop[i].id = std::string(1, static_cast<char>('a' + i));
        pop[i].genotype.assign(genotypes[i], genotypes[i] + 6);
    }
    AlleleProbabilities freq(3);
    freq.count_frequencies(pop, static_cast<int>(pop.size()), 1);
    const auto one = summarize_loci(pop, static_cast<int>(pop.size()), freq, {"a", "b", "c"}, 5, 1);
    const auto four =
        summarize_loci(pop, static_cast<int>(pop.size()), freq, {"a", "b", "c"}, 5, 4);
    ASSERT_EQ(one.size(), 3u);
    std::vector<double> work;
    // Ten typed individuals, all heterozygous.
    EXPECT_NEAR(one[0].hwe_p, hwe_exact_two_alleles(10, 0, 0, work), 1e-12);
    EXPECT_LT(one[0].hwe_p, 0.01);
    EXPECT_GE(one[1].hwe_p, 0.0);
    EXPECT_LE(one[1].hwe_p, 1.0);
    EXPECT_TRUE(std::isnan(one[2].hwe_p));
    for (std::size_t l = 0; l < 3; ++l) {
        EXPECT_EQ(one[l].name, std::string(1, static_cast<char>('a' + l)));
        EXPECT_TRUE(one[l].hwe_p == four[l].hwe_p ||
                    (std::isnan(one[l].hwe_p) && std::isnan(four[l].hwe_p)));
    }
}
