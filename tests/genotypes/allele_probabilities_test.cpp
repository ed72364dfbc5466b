// Allele frequency tables and genotype likelihoods.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "common.h"
#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

using locus = std::vector<std::pair<int, double>>; // allele value, frequency

class Allele : public OneLocus {
  protected:
    static std::vector<Individual> population(const std::vector<std::vector<int>>& genotypes_of) {
        std::vector<Individual> pop;
        for (const auto& g : genotypes_of) pop.push_back(geno(g));
        return pop;
    }
    // A frequency table written by hand (sets nb_loci to its size).
    AlleleProbabilities table(const std::vector<locus>& loci) {
        settings.locus_count = static_cast<int>(loci.size());
        AlleleProbabilities t(settings.locus_count);
        for (std::size_t i = 0; i < loci.size(); ++i) {
            for (const auto& [value_, f] : loci[i]) {
                t.allele_values[i].push_back(value_);
                t.prob1[i].push_back(f);
                t.prob2[i].push_back(0.0);
            }
            t.allele_count[i] = static_cast<int>(loci[i].size());
        }
        return t;
    }
    static std::string shown(const AlleleProbabilities& t) {
        std::ostringstream os;
        t.print(os);
        return os.str();
    }
};

class ProbabilitiesTest : public Allele {};
class LikelihoodTest : public Allele {};

// ---- the frequency table ----

TEST_F(ProbabilitiesTest, PrintShowsCountedFrequencies) {
    settings.locus_count = 3; // locus 1 is never typed
    const auto pop =
        population({{120, 124, -1, -1, 5, 7}, {124, 124, -1, -1, 7, 7}, {-1, -1, -1, -1, 5, 7}});
    AlleleProbabilities t(settings.locus_count);
    t.count_frequencies(pop, 3, thread_count(settings.threads));
    const std::string expected = "number of loci:3\n"
                                 "locus 0: 2 alleles\n"
                                 "120 0.25|0||124 0.75|0||\n"
                                 "locus 1: 0 alleles\n"
                                 "\n"
                                 "locus 2: 2 alleles\n"
                                 "5 0.333333|0||7 0.666667|0||\n";
    EXPECT_EQ(shown(t), expected);

    // The default format is used whatever the stream was set to, and the
    // stream's own settings are given back.
    std::ostringstream os;
    os << std::fixed;
    os.precision(2);
    t.print(os);
    EXPECT_EQ(os.str(), expected);
    EXPECT_EQ(os.precision(), 2);
    EXPECT_TRUE(os.flags() & std::ios_base::fixed);
}

TEST_F(ProbabilitiesTest, NoIndividualGivesEmptyLoci) {
    settings.locus_count = 2;
    const auto pop = population({{1, 2, 3, 4}});
    AlleleProbabilities t(settings.locus_count);
    t.count_frequencies(pop, 0, thread_count(settings.threads));
    EXPECT_EQ(t.allele_count, (std::vector<int>{0, 0}));
    EXPECT_EQ(t.typed_copies, (std::vector<int>{0, 0}));
    EXPECT_EQ(shown(t), "number of loci:2\nlocus 0: 0 alleles\n\nlocus 1: 0 alleles\n\n");
}

TEST_F(ProbabilitiesTest, CalcFreqListsAllelesInOrderOfFirstAppearance) {
    settings.locus_count = 3;
    const auto pop = population({
        {12, 12, 30, 10, -1, 15},
        {12, 15, 20, 10, 0, -2},
        {-1, -1, 999, 30, -1, -1},
        {-1, -1, 30, 10, -1, -1},
        {-1, -1, 10, 20, -1, -1},
    });
    AlleleProbabilities t(settings.locus_count);
    t.count_frequencies(pop, 5, thread_count(settings.threads));
    EXPECT_EQ(t.locus_count, 3);
    // Locus 0: a homozygote counts its allele twice.
    EXPECT_EQ(t.allele_values[0], (std::vector<int>{12, 15}));
    EXPECT_EQ(t.typed_copies[0], 4);
    EXPECT_EQ(t.prob1[0], (std::vector<double>{3.0 / 4, 1.0 / 4}));
    // Locus 1: not sorted; 999 is an allele like any other; each count is
    // divided by the number of copies (3 / 10 is not 3 * (1 / 10)).
    EXPECT_EQ(t.allele_values[1], (std::vector<int>{30, 10, 20, 999}));
    EXPECT_EQ(t.typed_copies[1], 10);
    EXPECT_EQ(t.prob1[1], (std::vector<double>{3.0 / 10, 4.0 / 10, 2.0 / 10, 1.0 / 10}));
    // Locus 2: only -1 is missing; 0 and -2 are alleles.
    EXPECT_EQ(t.allele_values[2], (std::vector<int>{15, 0, -2}));
    EXPECT_EQ(t.typed_copies[2], 3);
    EXPECT_EQ(t.prob1[2], (std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.allele_count[i], static_cast<int>(t.allele_values[i].size())) << "locus " << i;
        EXPECT_EQ(t.prob2[i], std::vector<double>(t.allele_values[i].size(), 0.0)) << "locus " << i;
    }

    // Only the first nb individuals are counted.
    AlleleProbabilities both(settings.locus_count);
    both.count_frequencies(pop, 2, thread_count(settings.threads));
    EXPECT_EQ(both.allele_values[1], (std::vector<int>{30, 10, 20}));
    EXPECT_EQ(both.typed_copies[1], 4);
    EXPECT_EQ(both.prob1[1], (std::vector<double>{1.0 / 4, 2.0 / 4, 1.0 / 4}));
}

TEST_F(ProbabilitiesTest, AssignmentCopiesDeeply) {
    settings.locus_count = 2;
    const auto pop = population({{1, 2, -1, -1}, {2, 3, -1, -1}});
    AlleleProbabilities a(settings.locus_count);
    a.count_frequencies(pop, 2, thread_count(settings.threads));
    const std::string seen = shown(a);

    settings.locus_count = 3; // the target's own size does not matter
    AlleleProbabilities b = table({{{5, 0.5}, {6, 0.5}}, {{7, 1.0}}, {{8, 1.0}}});
    b = a;
    EXPECT_EQ(shown(b), seen);
    EXPECT_EQ(b.allele_count[1], 0);
    EXPECT_TRUE(b.allele_values[1].empty() && b.prob1[1].empty() && b.prob2[1].empty());

    a.allele_values[0][0] = 42;
    a.prob1[0][0] = 0.9;
    a.prob2[0][1] = 0.9;
    EXPECT_EQ(shown(b), seen);

    AlleleProbabilities& meme = b;
    b = meme;
    EXPECT_EQ(shown(b), seen);
}

// ---- likelihood vectors ----

// One locus: allele 120 at frequency 0.25, allele 124 at 0.75.
const locus two_alleles = {{120, 0.25}, {124, 0.75}};

struct vector_cases {
    const char* what;
    std::vector<int> g;
    std::vector<double> v1, v2;
};

TEST_F(LikelihoodTest, ConstructorVectors) {
    const AlleleProbabilities freq = table({two_alleles});
    const double e = 0.01;
    const double u = 1 - e; // what p or q stays at for a missing allele
    const vector_cases cases[] = {
        {"heterozygote",
         {120, 124},
         {1 - e, 0.75 * e / (1 - 0.25)},
         {0.25 * e / (1 - 0.75), 1 - e}},
        {"homozygote", {124, 124}, {0.25 * e / (1 - 0.75), 1 - e}, {0.25 * e / (1 - 0.75), 1 - e}},
        {"first allele missing",
         {-1, 124},
         {0.25 * e / (1 - u), 0.75 * e / (1 - u)},
         {0.25 * e / (1 - 0.75), 1 - e}},
        {"allele not in the table",
         {130, -1},
         {0.25 * e / (1 - u), 0.75 * e / (1 - u)},
         {0.25 * e / (1 - u), 0.75 * e / (1 - u)}},
    };
    for (const vector_cases& c : cases) {
        const AlleleProbabilities s(freq, geno(c.g), e);
        EXPECT_EQ(s.allele_values, freq.allele_values) << c.what;
        EXPECT_EQ(s.prob1[0], c.v1) << c.what;
        EXPECT_EQ(s.prob2[0], c.v2) << c.what;
    }
    // A missing allele's vector is the frequencies, up to rounding.
    const AlleleProbabilities unknown(freq, geno({-1, -1}), e);
    EXPECT_NEAR(unknown.prob1[0][0], 0.25, 1e-12);
    EXPECT_NEAR(unknown.prob2[0][1], 0.75, 1e-12);
}

TEST_F(LikelihoodTest, ConstructorWithoutErrorRateGivesFrequenciesForMissingAlleles) {
    const AlleleProbabilities freq = table({two_alleles});
    const AlleleProbabilities unknown(freq, geno({-1, -1}), 0.0);
    EXPECT_EQ(unknown.prob1[0], (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(unknown.prob2[0], (std::vector<double>{0.25, 0.75}));
    const AlleleProbabilities half(freq, geno({120, -1}), 0.0);
    EXPECT_EQ(half.prob1[0], (std::vector<double>{1.0, 0.0})); // 0.75 * 0 / (1 - 0.25)
    EXPECT_EQ(half.prob2[0], (std::vector<double>{0.25, 0.75}));
}

TEST_F(LikelihoodTest, FillOverwritesVectors) {
    const AlleleProbabilities freq = table({two_alleles});
    const double e = 0.01;
    const vector_cases cases[] = {
        {"heterozygote",
         {120, 124},
         {0.25 * e + (1 - e), 0.75 * e},
         {0.25 * e, 0.75 * e + (1 - e)}},
        {"homozygote", {124, 124}, {0.25 * e, 0.75 * e + (1 - e)}, {0.25 * e, 0.75 * e + (1 - e)}},
        {"both missing", {-1, -1}, {0.25 * e, 0.75 * e}, {0.25 * e, 0.75 * e}},
        {"first missing", {-1, 120}, {0.25 * e, 0.75 * e}, {0.25 * e + (1 - e), 0.75 * e}},
    };
    AlleleProbabilities s(settings.locus_count);
    s = freq;
    for (const vector_cases& c : cases) { // each call on the vectors of the one before
        s.fill_likelihoods(freq, geno(c.g), e);
        EXPECT_EQ(s.prob1[0], c.v1) << c.what;
        EXPECT_EQ(s.prob2[0], c.v2) << c.what;
    }
    EXPECT_EQ(s.allele_values, freq.allele_values);
}

// ---- likelihood of a parentage ----

// Values chosen so that summing in another order, grouping the products
// otherwise or exchanging the parents changes the last bits.
TEST_F(LikelihoodTest, LikelihoodSumsInTheWrittenOrder) {
    AlleleProbabilities o = table({two_alleles}), m = o, p = o;
    o.prob1[0] = {0.45, 0.2};
    o.prob2[0] = {0.75, 0.2};
    m.prob1[0] = {0.85, 0.65};
    m.prob2[0] = {0.2, 0.55};
    p.prob1[0] = {0.95, 0.9};
    p.prob2[0] = {0.2, 0.95};
    const double M0 = (0.85 + 0.2) / 2, M1 = (0.65 + 0.55) / 2;
    const double P0 = (0.95 + 0.2) / 2, P1 = (0.9 + 0.95) / 2;
    double probi = 0.0;
    probi += (0.45 * 0.75 + 0.45 * 0.75) * M0 * P0;
    probi += (0.45 * 0.2 + 0.2 * 0.75) * M0 * P1;
    probi -= 0.45 * 0.75 * M0 * P0;
    probi += (0.2 * 0.75 + 0.45 * 0.2) * M1 * P0;
    probi += (0.2 * 0.2 + 0.2 * 0.2) * M1 * P1;
    probi -= 0.2 * 0.2 * M1 * P1;
    EXPECT_EQ(o.probability(p, m), probi * 1.0);
}

TEST_F(LikelihoodTest, UnknownOffspringAndParents) {
    const AlleleProbabilities freq = table({two_alleles});
    const AlleleProbabilities unknown(freq, geno({-1, -1}), 0.0);
    // (f0^2 + f1^2)^2 + 2 f0^2 f1^2 with f = 0.25, 0.75
    EXPECT_DOUBLE_EQ(unknown.probability(unknown, unknown), 0.390625 + 0.0703125);
}

struct family_cases {
    std::vector<int> threads, mother, father;
    double expected;
};

// Without genotyping error the likelihood is the Mendelian probability.
TEST_F(LikelihoodTest, MendelianCasesWithoutError) {
    const AlleleProbabilities freq = table({two_alleles});
    const family_cases cases[] = {
        {{120, 124}, {120, 120}, {124, 124}, 1.0}, {{120, 124}, {124, 124}, {120, 120}, 1.0},
        {{124, 120}, {120, 120}, {124, 124}, 1.0}, // allele order carries no meaning
        {{120, 124}, {120, 124}, {120, 124}, 0.5}, {{120, 120}, {120, 124}, {120, 124}, 0.25},
        {{120, 120}, {124, 124}, {120, 124}, 0.0},
    };
    AlleleProbabilities o = freq, m = freq, p = freq;
    for (const family_cases& c : cases) {
        o.fill_likelihoods(freq, geno(c.threads), 0.0);
        m.fill_likelihoods(freq, geno(c.mother), 0.0);
        p.fill_likelihoods(freq, geno(c.father), 0.0);
        EXPECT_DOUBLE_EQ(o.probability(p, m), c.expected)
            << c.threads[0] << "/" << c.threads[1] << " of " << c.mother[0] << "/" << c.mother[1]
            << " and " << c.father[0] << "/" << c.father[1];
    }
    // An unsampled mother gives allele 120 with its frequency.
    const AlleleProbabilities unknown(freq, geno({-1, -1}), 0.0);
    o.fill_likelihoods(freq, geno({120, 124}), 0.0);
    p.fill_likelihoods(freq, geno({124, 124}), 0.0);
    EXPECT_DOUBLE_EQ(o.probability(p, unknown), 0.25);
}

TEST_F(LikelihoodTest, ProductOverLoci) {
    const locus equal = {{7, 0.5}, {9, 0.5}};
    const AlleleProbabilities freq = table({two_alleles, equal});
    AlleleProbabilities o = freq, m = freq, p = freq;
    o.fill_likelihoods(freq, geno({120, 124, 7, 9}), 0.0);
    m.fill_likelihoods(freq, geno({120, 120, 7, 9}), 0.0);
    p.fill_likelihoods(freq, geno({124, 124, 7, 9}), 0.0);
    EXPECT_DOUBLE_EQ(o.probability(p, m), 1.0 * 0.5);

    // A locus without alleles contributes 0 to the product.
    const AlleleProbabilities empty_row = table({two_alleles, {}});
    o = empty_row;
    m = empty_row;
    p = empty_row;
    o.fill_likelihoods(empty_row, geno({120, 124, -1, -1}), 0.0);
    m.fill_likelihoods(empty_row, geno({120, 120, -1, -1}), 0.0);
    p.fill_likelihoods(empty_row, geno({124, 124, -1, -1}), 0.0);
    EXPECT_EQ(o.probability(p, m), 0.0);
}

TEST_F(LikelihoodTest, LikelihoodIsSymmetricInTheParents) {
    const AlleleProbabilities freq = table({{{1, 0.2}, {2, 0.3}, {3, 0.5}}, two_alleles});
    const double e = 0.01;
    const AlleleProbabilities unknown(freq, geno({-1, -1, -1, -1}), e);
    AlleleProbabilities o = freq, a = freq, b = freq;
    o.fill_likelihoods(freq, geno({1, 2, 120, 124}), e);
    a.fill_likelihoods(freq, geno({1, 3, 120, -1}), e);
    b.fill_likelihoods(freq, geno({2, 2, 124, 124}), e);
    const double ab = o.probability(a, b);
    EXPECT_GT(ab, 0.0);
    EXPECT_DOUBLE_EQ(ab, o.probability(b, a));
    EXPECT_DOUBLE_EQ(o.probability(a, unknown), o.probability(unknown, a));
}

// Within the normal range of doubles the extended likelihoods are the plain
// doubles bit for bit, whatever the operations; beyond it they keep what
// plain doubles lose.
TEST(ExtendedLikelihood, SameBitsAsPlainDoublesInRange) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> factor(1e-3, 1.0);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        double a = 1.0, b = 1.0;
        Likelihood goes(1.0), vb(1.0);
        const int n = 1 + static_cast<int>(rng() % 90); // products down to about 1e-270
        for (int k = 0; k < n; ++k) {
            const double x = factor(rng), y = factor(rng);
            a = a * x;
            goes = goes * x;
            b = b * y;
            vb = vb * y;
        }
        const double w = factor(rng);
        ASSERT_EQ(goes.value(), a);
        ASSERT_EQ((goes + vb).value(), a + b);
        ASSERT_EQ((goes * w + vb).value(), a * w + b);
        ASSERT_EQ((goes / (goes + vb * w)).value(), a / (a + b * w));
        ASSERT_EQ((Likelihood() + goes).value(), 0.0 + a);
    }
}

TEST(ExtendedLikelihood, KeepsWhatDoublesLose) {
    double plain = 1.0;
    Likelihood a(1.0), b(1.0);
    for (int k = 0; k < 2000; ++k) {
        plain *= 0.1;
        a = a * 0.1;
        b = b * 0.2;
    }
    EXPECT_EQ(plain, 0.0);
    EXPECT_FALSE(a.is_zero());
    EXPECT_EQ(a.value(), 0.0); // far below the range of doubles
    // ratios of such values are ordinary numbers: (0.1/0.2)^2000 + ...
    EXPECT_DOUBLE_EQ((a / b).value(), std::pow(0.5, 2000));
    EXPECT_NEAR((b / (a + b)).value(), 1.0, 1e-15);
    const Likelihood c = a * 3.0;
    EXPECT_NEAR((a / (a + c)).value(), 0.25, 1e-15);
    // a negligible addend leaves the sum as it was
    EXPECT_EQ(((b + a) / b).value(), 1.0);
    EXPECT_TRUE(Likelihood().is_zero());
    EXPECT_TRUE((a * 0.0).is_zero());
}

TEST(ExtendedLikelihood, HugeFactorsNeitherOverflowNorStall) {
    // weights of unsampled parents grow without bound as the sampling rate
    // goes to 0: 0.5 x 1e300 x 1e300 is beyond doubles, not beyond these
    const Likelihood a = Likelihood(0.5) * 1e300 * 1e300;
    EXPECT_FALSE(a.is_zero());
    EXPECT_EQ(a.value(), std::numeric_limits<double>::infinity());
    EXPECT_EQ((a / (a + a)).value(), 0.5);
    EXPECT_NEAR(((Likelihood(1.0) / a) * 1e300 * 1e300).value(), 2.0, 1e-12);
    EXPECT_EQ((a * 0.0).value(), 0.0);
}

TEST_F(LikelihoodTest, LikelihoodBeyondTheRangeOfDoubles) {
    // 1200 loci with two alleles of frequency 0.5, no genotyping error
    const int loci = 1200;
    const AlleleProbabilities freq = table(std::vector<locus>(loci, locus{{1, 0.5}, {2, 0.5}}));
    std::vector<int> hetero, homo;
    for (int k = 0; k < loci; ++k) {
        hetero.insert(hetero.end(), {1, 2});
        homo.insert(homo.end(), {1, 1});
    }
    const AlleleProbabilities unknown(freq, geno(std::vector<int>(2 * loci, -1)), 0.0);
    AlleleProbabilities o = freq, m = freq;
    o.fill_likelihoods(freq, geno(hetero), 0.0);
    m.fill_likelihoods(freq, geno(homo), 0.0);
    // Per locus a 1/2 offspring has likelihood 0.5 with two unknown parents
    // and 0.5 with a 1/1 mother: 0.5^1200, about 1e-361, for both.
    const Likelihood p0 = o.extended_probability(unknown, unknown);
    const Likelihood p1 = o.extended_probability(unknown, m);
    EXPECT_EQ(o.probability(unknown, unknown), 0.0);
    EXPECT_FALSE(p0.is_zero());
    EXPECT_EQ((p1 / p0).value(), 1.0);
    EXPECT_EQ((p0 / (p0 + p1)).value(), 0.5);
}

} // namespace
