#include <parentage/genotype.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace parentage {
namespace {

// Alleles drawn from `values` distinct values (starting at `first`), one in
// `missing_one_in` missing: the coding must give back exactly what it was
// given, at every width and at every length (a word boundary or not).
TEST(Genotype, GivesBackTheAllelesAtEveryWidth) {
    struct Case {
        int values, first, missing_one_in, bits;
    };
    const Case cases[] = {
        {0, 0, 1, 2},         // every allele missing
        {1, 0, 5, 2},         // one value
        {2, 1, 10, 2},        // a SNP coded 1/2
        {3, 0, 0, 2},         // three values, none missing
        {4, 100, 7, 4},       // a microsatellite
        {15, -20, 3, 4},      // negative values other than -1 are values
        {16, 140, 9, 8},      // past 15 values, 8 bits
        {255, 0, 50, 8},      // the most a list holds
        {256, 1000, 40, 32},  // the values themselves
        {5000, -3000, 8, 32}, // -1 among them still missing
    };
    std::mt19937 rng(7);
    for (const Case& c : cases)
        for (const std::size_t n : {0, 1, 31, 32, 33, 64, 1000, 6000}) {
            std::vector<int> v(n);
            for (std::size_t i = 0; i < n; ++i) {
                const bool gone =
                    c.values == 0 ||
                    (c.missing_one_in > 0 && rng() % static_cast<unsigned>(c.missing_one_in) == 0);
                v[i] =
                    gone ? -1 : c.first + static_cast<int>(i % static_cast<std::size_t>(c.values));
            }
            const Genotype g(v);
            SCOPED_TRACE("values " + std::to_string(c.values) + ", n " + std::to_string(n));
            ASSERT_EQ(g.size(), n);
            EXPECT_EQ(g, v);
            EXPECT_EQ(g.values(), v);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(g[i], v[i]) << i;
            }
            if (n >= 6000 || c.values == 0) {
                EXPECT_EQ(g.bits_per_allele(), c.bits);
            }
            EXPECT_EQ(std::vector<int>(g.begin(), g.end()), v);
        }
}

TEST(Genotype, WritesCodeTheWholeGenotypeAgain) {
    Genotype g(6, -1);
    EXPECT_EQ(g, (std::vector<int>(6, -1)));
    g[2] = 152;
    g.set(3, 156);
    EXPECT_EQ(g, (std::vector<int>{-1, -1, 152, 156, -1, -1}));
    // Past three values the width grows; past 255 the values are kept.
    for (int i = 0; i < 6; ++i) g[static_cast<std::size_t>(i)] = 300 * i;
    EXPECT_EQ(g, (std::vector<int>{0, 300, 600, 900, 1200, 1500}));
    EXPECT_EQ(g.bits_per_allele(), 4);
    g.resize(3);
    EXPECT_EQ(g, (std::vector<int>{0, 300, 600}));
    g.resize(5);
    EXPECT_EQ(g, (std::vector<int>{0, 300, 600, -1, -1}));
    g[4] = g[1];
    EXPECT_EQ(g[4], 300);
    // Equal alleles, equal genotypes, however they were made.
    EXPECT_EQ(g, Genotype({0, 300, 600, -1, 300}));
    EXPECT_FALSE(g == Genotype({0, 300, 600, -1, 301}));
    std::ostringstream s;
    s << g;
    EXPECT_EQ(s.str(), "0 300 600 -1 300");
    const std::vector<int> back = g;
    EXPECT_EQ(back, (std::vector<int>{0, 300, 600, -1, 300}));
}

} // namespace
} // namespace parentage
