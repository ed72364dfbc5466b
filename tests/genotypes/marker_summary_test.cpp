// The marker summary against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "common.h"
#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"
#include "genotypes/marker_summary.h"
#include "output/loci_table.h"

using namespace parentage;

namespace {

class Markers : public OneLocus {
  protected:
    // Locus 1: AA, AB, BB, AB, so p = (1/2, 1/2). Locus 2: alleles 1, 2, 3
    // with 2, 1 and 2 copies (p = 0.4, 0.2, 0.4), from two typed
    // heterozygotes, one half-typed and one untyped individual. Locus 3:
    // never typed.
    void SetUp() override {
        OneLocus::SetUp();
        settings.locus_count = 3;
        for (const std::vector<int>& g : std::vector<std::vector<int>>{{1, 1, 1, 2, -1, -1},
                                                                       {1, 2, 3, -1, -1, -1},
                                                                       {2, 2, 1, 3, -1, -1},
                                                                       {1, 2, -1, -1, -1, -1}})
            pop.push_back(geno(g));
        freq = AlleleProbabilities(settings.locus_count);
        freq.count_frequencies(pop, 4, thread_count(settings.threads));
        loci = summarize_loci(pop, 4, freq);
    }
    std::vector<Individual> pop;
    AlleleProbabilities freq{0};
    std::vector<LocusSummary> loci;
};

TEST_F(Markers, HandComputedLoci) {
    ASSERT_EQ(loci.size(), 3u);
    struct expected {
        long long typed_count;
        int alleles;
        double ho, he, pic, ne1, ne2, nepp, null_frequency;
    };
    // a_n = sum of p^n. Locus 1: a2 = 1/2, a3 = 1/4, a4 = 1/8, a5 = 1/16,
    // a6 = 1/32; 8 copies. Locus 2: a2 = .36, a3 = .136, a4 = .0528,
    // a5 = .0208, a6 = .008256; 5 copies.
    const expected table[] = {
        {4, 2, 0.5, 8.0 / 7 * 0.5, 1 - 0.5 - 2 * 0.25 * 0.25, 1 - 0.125, 1 - 0.1875, 1 - 0.28125,
         (4.0 / 7 - 0.5) / (1 + 4.0 / 7)},
        {2, 3, 1.0, 5.0 / 4 * 0.64, 0.64 - 2 * (0.16 * 0.04 + 0.16 * 0.16 + 0.04 * 0.16),
         1 - 0.2048, 1 - 0.34688, 1 - 0.495104, (0.8 - 1) / 1.8},
    };
    for (std::size_t l = 0; l < 2; ++l) {
        SCOPED_TRACE(l + 1);
        const expected& a = table[l];
        const LocusSummary& x = loci[l];
        EXPECT_EQ(x.typed_count, a.typed_count);
        EXPECT_EQ(x.alleles, a.alleles);
        EXPECT_NEAR(x.ho, a.ho, 1e-12);
        EXPECT_NEAR(x.he, a.he, 1e-12);
        EXPECT_NEAR(x.pic, a.pic, 1e-12);
        EXPECT_NEAR(x.ne1, a.ne1, 1e-12);
        EXPECT_NEAR(x.ne2, a.ne2, 1e-12);
        EXPECT_NEAR(x.nepp, a.nepp, 1e-12);
        EXPECT_NEAR(x.null_frequency, a.null_frequency, 1e-12);
    }
    // No allele seen: nothing to measure, and nobody excluded.
    const LocusSummary& empty_row = loci[2];
    EXPECT_EQ(empty_row.typed_count, 0);
    EXPECT_EQ(empty_row.alleles, 0);
    EXPECT_TRUE(std::isnan(empty_row.ho) && std::isnan(empty_row.he) && std::isnan(empty_row.pic) &&
                std::isnan(empty_row.null_frequency));
    EXPECT_EQ(empty_row.ne1 * empty_row.ne2 * empty_row.nepp, 1.0);
}

// The name column: the input's name, NA where it gives none, and a TAB in
// a name does not split the row.
TEST_F(Markers, TableText) {
    std::vector<LocusSummary> named = loci;
    named[0].name = "Ce01";
    named[1].name = "odd\tname";
    std::ostringstream os;
    write_loci(os, named);
    EXPECT_EQ(os.str(),
              "locus\tname\ttyped\talleles\tHo\tHe\tPIC\tNE_1P\tNE_2P\tNE_PP\tnull_freq\tHWE_p\n"
              "1\tCe01\t4\t2\t0.5\t0.5714\t0.375\t0.875\t0.8125\t0.7188\t0.04545\t1\n"
              "2\todd_name\t2\t3\t1\t0.8\t0.5632\t0.7952\t0.6531\t0.5049\t-0.1111\t1\n"
              "3\tNA\t0\t0\tNA\tNA\tNA\t1\t1\t1\tNA\tNA\n"
              "combined\tNA\tNA\tNA\tNA\tNA\tNA\t0.6958\t0.5307\t0.3629\tNA\tNA\n");
}

// The exclusion formulas against a direct count over every genotype of a
// mother, a father, their offspring and an unrelated candidate, at
// Hardy-Weinberg proportions: the closed forms must be these sums.
TEST_F(Markers, FormulasMatchEnumeration) {
    const std::vector<double> p = {0.1, 0.3, 0.2, 0.4};
    const int k = static_cast<int>(p.size());
    struct genotype {
        int a, b;
        double f;
    };
    std::vector<genotype> g;
    for (int i = 0; i < k; ++i)
        for (int j = i; j < k; ++j) g.push_back({i, j, p[i] * p[j] * (i == j ? 1 : 2)});
    // Whether parents x and y can give offspring o.
    const auto given = [](const genotype& x, const genotype& y, const genotype& o) {
        for (const int u : {x.a, x.b})
            for (const int v : {y.a, y.b})
                if ((u == o.a && v == o.b) || (u == o.b && v == o.a)) return true;
        return false;
    };
    double e1 = 0, e2 = 0, epp = 0;
    for (const genotype& m : g)
        for (const genotype& f : g)
            for (const genotype& o : g) {
                // chance that m x f gives o: each of the four allele
                // combinations has chance 1/4
                double po = 0;
                for (const int u : {m.a, m.b})
                    for (const int v : {f.a, f.b})
                        if ((u == o.a && v == o.b) || (u == o.b && v == o.a)) po += 0.25;
                if (po == 0) continue;
                const double w = m.f * f.f * po;
                for (const genotype& c : g) {
                    const bool shared = c.a == o.a || c.a == o.b || c.b == o.a || c.b == o.b;
                    if (!shared) e1 += w * c.f;
                    if (!given(m, c, o)) e2 += w * c.f;
                    for (const genotype& d : g)
                        if (!given(c, d, o)) epp += w * c.f * d.f;
                }
            }
    // The same frequencies as a table of 10 individuals: 2 x 1, 6 x 2, 4 x 3, 8 x 4.
    settings.locus_count = 1;
    std::vector<Individual> pop10;
    for (const std::vector<int>& x : std::vector<std::vector<int>>{
             {1, 1}, {2, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 4}, {4, 4}, {4, 4}, {2, 4}})
        pop10.push_back(geno(x));
    AlleleProbabilities f10(settings.locus_count);
    f10.count_frequencies(pop10, 10, thread_count(settings.threads));
    const LocusSummary x = summarize_loci(pop10, 10, f10)[0];
    EXPECT_NEAR(x.ne1, 1 - e1, 1e-12);
    EXPECT_NEAR(x.ne2, 1 - e2, 1e-12);
    EXPECT_NEAR(x.nepp, 1 - epp, 1e-12);
}

// The genotypes counted over blocks of individuals on several threads, and
// loci of many alleles in groups of their own, give what one pass on one
// thread gives: the same counts, hence the same values and the same tests.
TEST(MarkerSummary, SameOnAnyThreadCount) {
    // A SNP, a locus of 1100 alleles (too many genotypes to count beside
    // others), a microsatellite of 5 alleles and a locus never typed, over
    // 5000 individuals, some missing an allele or both.
    constexpr int loci = 4, n = 5000;
    std::vector<Individual> pop;
    unsigned x = 12345;
    const auto next = [&x](unsigned m) {
        x = x * 1103515245u + 12345u;
        return static_cast<int>((x >> 8) % m);
    };
    std::vector<long long> typed(loci, 0);
    for (int i = 0; i < n; ++i) {
        Individual ind;
        ind.genotype.assign(2 * loci, -1);
        const int sizes[loci - 1] = {2, 1100, 5};
        for (int l = 0; l < loci - 1; ++l) {
            const int missing = next(20);
            const std::size_t k = 2 * static_cast<std::size_t>(l);
            if (missing == 0) continue; // untyped
            ind.genotype[k] = 1 + next(static_cast<unsigned>(sizes[l]));
            if (missing == 1) continue; // one allele typed
            ind.genotype[k + 1] = 1 + next(static_cast<unsigned>(sizes[l]));
            ++typed[static_cast<std::size_t>(l)];
        }
        pop.push_back(std::move(ind));
    }
    AlleleProbabilities freq(loci);
    freq.count_frequencies(pop, n, 1);
    const std::vector<LocusSummary> one = summarize_loci(pop, n, freq, {}, 7, 1);
    const std::vector<LocusSummary> four = summarize_loci(pop, n, freq, {}, 7, 4);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(loci));
    ASSERT_EQ(four.size(), one.size());
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (std::size_t l = 0; l < one.size(); ++l) {
        SCOPED_TRACE(l + 1);
        EXPECT_EQ(one[l].typed_count, typed[l]);
        EXPECT_EQ(four[l].typed_count, typed[l]);
        EXPECT_EQ(four[l].alleles, one[l].alleles);
        const double a[] = {one[l].ho,
                            one[l].he,
                            one[l].pic,
                            one[l].ne1,
                            one[l].ne2,
                            one[l].nepp,
                            one[l].null_frequency,
                            one[l].hwe_p};
        const double b[] = {four[l].ho,
                            four[l].he,
                            four[l].pic,
                            four[l].ne1,
                            four[l].ne2,
                            four[l].nepp,
                            four[l].null_frequency,
                            four[l].hwe_p};
        for (std::size_t v = 0; v < std::size(a); ++v) EXPECT_TRUE(same(a[v], b[v])) << v;
    }
    // The SNP and the microsatellite have a test; the locus never typed none.
    EXPECT_FALSE(std::isnan(one[0].hwe_p));
    EXPECT_FALSE(std::isnan(one[2].hwe_p));
    EXPECT_TRUE(std::isnan(one[3].hwe_p));
}

} // namespace
