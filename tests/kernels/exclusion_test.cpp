// The date test and the genetic exclusion counts between an offspring and
// candidate parents.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common.h"
#include "kernels/exclusion.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

class Compatibility : public OneLocus {
  protected:
    static Individual dates(double birth, double death) {
        Individual ind;
        ind.birth = birth;
        ind.death = death;
        return ind;
    }
};

class DateTest : public Compatibility {};
class ExclusionTest : public Compatibility {};
class SharedAllelesTest : public Compatibility {};

// ---- date compatibility ----

struct date_cases {
    const char* what;
    char sex;
    double a_F, a2_F, a_M, a2_M; // age_dif_F, age_dif2_F, age_dif_M, age_dif2_M
    double o_birth, o_death;     // offspring
    double c_birth, c_death;     // candidate
    int expected;
};

TEST_F(DateTest, ConditionsTable) {
    const double U = -1.0; // unknown date
    const date_cases cases[] = {
        {"all dates unknown, F", 'F', 15, 5, 15, 5, U, U, U, U, 1},
        {"all dates unknown, M", 'M', 15, 5, 15, 5, U, U, U, U, 1},
        {"defaults: born the same year", 'F', 0, 0, 0, 0, 10, U, 10, U, 1},
        {"defaults: born after the offspring", 'M', 0, 0, 0, 0, 10, U, 11, U, 0},
        {"defaults: died before the birth", 'F', 0, 0, 0, 0, 10, U, U, 9, 0},
        {"defaults: died in the year of the birth", 'M', 0, 0, 0, 0, 10, U, U, 10, 1},
        {"mother 15 older, age_dif_F 15", 'F', 15, 0, 0, 0, 15, U, 0, U, 1},
        {"mother 14 older, age_dif_F 15", 'F', 15, 0, 0, 0, 15, U, 1, U, 0},
        {"age_dif_F is not read for a father", 'M', 15, 0, 0, 0, 15, U, 1, U, 1},
        {"age_dif_M is read for a father", 'M', 0, 0, 15, 0, 15, U, 1, U, 0},
        {"mother died at 14, offspring undated", 'F', 15, 0, 0, 0, U, U, 0, 14, 0},
        {"mother died at 15, offspring undated", 'F', 15, 0, 0, 0, U, U, 0, 15, 1},
        {"only the offspring's death: too young", 'M', 0, 0, 15, 0, U, 20, 10, U, 0},
        {"only the offspring's death: old enough", 'M', 0, 0, 15, 0, U, 20, 5, U, 1},
        {"offspring's death checked with its birth known", 'F', 15, 0, 0, 0, 20, 10, 0, U, 0},
        {"age_dif2_M -1: died one before the birth", 'M', 0, 0, 0, -1, 10, U, U, 9, 1},
        {"age_dif2_M -1: died two before the birth", 'M', 0, 0, 0, -1, 10, U, U, 8, 0},
        {"age_dif2_F 2: died one after the birth", 'F', 0, 2, 0, 0, 10, U, U, 11, 0},
        {"age_dif2_F 2: died two after the birth", 'F', 0, 2, 0, 0, 10, U, U, 12, 1},
        {"age_dif2_F is not read for a father", 'M', 0, 2, 0, 0, 10, U, U, 11, 1},
        {"only -1 is unknown: -2 is a date", 'F', 0, 0, 0, 0, -2, U, 0, U, 0},
        {"sex N is not tested", 'N', 15, 5, 15, 5, 10, U, 11, 0, 1},
        {"lowercase f is not tested", 'f', 15, 5, 15, 5, 10, U, 11, 0, 1},
    };
    for (const date_cases& c : cases) {
        settings.mother_min_age = c.a_F;
        settings.mother_min_survival = c.a2_F;
        settings.father_min_age = c.a_M;
        settings.father_min_survival = c.a2_M;
        const Individual o = dates(c.o_birth, c.o_death);
        const Individual p = dates(c.c_birth, c.c_death);
        EXPECT_EQ(test_date(o, p, c.sex, DateRules(settings)), c.expected) << c.what;
    }
}

// The greatest parental ages: older than the limit at the birth is out, the
// limit itself is in; the limit needs both births; 0 sets none.
TEST_F(DateTest, MaximumAges) {
    const double U = -1.0;
    struct cases {
        const char* what;
        char sex;
        double max_F, max_M;
        double o_birth, o_death, c_birth, c_death;
        int expected;
    };
    const cases table[] = {
        {"mother 20 older, age_max_F 20", 'F', 20, 0, 30, U, 10, U, 1},
        {"mother 21 older, age_max_F 20", 'F', 20, 0, 31, U, 10, U, 0},
        {"age_max_F is not read for a father", 'M', 20, 0, 31, U, 10, U, 1},
        {"father 21 older, age_max_M 20", 'M', 0, 20, 31, U, 10, U, 0},
        {"0 sets no limit", 'F', 0, 0, 1000, U, 10, U, 1},
        {"offspring's birth unknown: no test", 'F', 20, 20, U, 90, 10, U, 1},
        {"candidate's birth unknown: no test", 'M', 20, 20, 90, U, U, 95, 1},
        {"sex N is not tested", 'N', 20, 20, 90, U, 10, U, 1},
    };
    for (const cases& c : table) {
        settings.mother_max_age = c.max_F;
        settings.father_max_age = c.max_M;
        const Individual o = dates(c.o_birth, c.o_death);
        const Individual p = dates(c.c_birth, c.c_death);
        EXPECT_EQ(test_date(o, p, c.sex, DateRules(settings)), c.expected) << c.what;
    }
}

// ---- exclusion counts, one locus at a time ----

struct single_cases {
    std::vector<int> o, c;
    int expected;
};

TEST_F(ExclusionTest, SingleParentPerLocus) {
    const single_cases cases[] = {
        {{1, 2}, {3, 4}, 1},   // nothing shared
        {{1, 2}, {2, 3}, 0},   // one allele shared
        {{1, 1}, {1, 1}, 0},   //
        {{1, 2}, {-1, 3}, 0},  // candidate missing an allele: locus skipped
        {{-1, 2}, {3, 4}, 0},  // offspring missing an allele: locus skipped
        {{-1, -1}, {3, 4}, 0}, //
    };
    for (const single_cases& c : cases) {
        const Individual o = geno(c.o), p = geno(c.c);
        EXPECT_EQ(exclusion(o, p, settings.locus_count, settings.max_incompatible), c.expected)
            << c.o[0] << "/" << c.o[1];
        EXPECT_EQ(exclusion(p, o, settings.locus_count, settings.max_incompatible), c.expected)
            << "reversed " << c.o[0] << "/" << c.o[1];
    }
}

struct pair_cases {
    std::vector<int> o, m, p;
    int expected;
};

TEST_F(ExclusionTest, ParentPairPerLocus) {
    const pair_cases cases[] = {
        {{1, 2}, {3, 3}, {3, 3}, 2},   // neither allele from either parent
        {{1, 2}, {1, 1}, {1, 1}, 1},   // only one of them can be given
        {{1, 1}, {1, 3}, {3, 3}, 1},   //
        {{-1, 2}, {3, 3}, {3, 3}, 1},  // the missing allele can come from anyone
        {{1, 2}, {1, 3}, {2, 4}, 0},   //
        {{1, 2}, {2, 2}, {1, 1}, 0},   // a from the father, b from the mother
        {{1, 2}, {-1, 5}, {2, 2}, 0},  // a parent missing an allele gives anything
        {{1, 2}, {1, -1}, {3, 3}, 1},  // ... but only one allele at a time
        {{-1, -1}, {3, 3}, {4, 4}, 0}, // offspring untyped: compatible
    };
    for (const pair_cases& c : cases) {
        const Individual o = geno(c.o), m = geno(c.m), p = geno(c.p);
        EXPECT_EQ(pair_exclusion(o, m, p, settings.locus_count, settings.max_incompatible),
                  c.expected)
            << c.o[0] << "/" << c.o[1];
        EXPECT_EQ(pair_exclusion(o, p, m, settings.locus_count, settings.max_incompatible),
                  c.expected)
            << "parents swapped " << c.o[0] << "/" << c.o[1];
    }
}

TEST_F(SharedAllelesTest, PerLocus) {
    const single_cases cases[] = {
        {{1, 2}, {2, 1}, 2},  {{1, 1}, {1, 1}, 2},     {{1, 1}, {1, 3}, 1},
        {{1, 2}, {1, 1}, 1},  {{1, 2}, {3, 4}, 0},     {{1, 2}, {2, 2}, 1},
        {{1, 2}, {1, 2}, 2},  {{-1, 2}, {2, -1}, 1}, // a missing allele never matches
        {{1, 1}, {1, -1}, 1}, {{-1, -1}, {-1, -1}, 0},
    };
    for (const single_cases& c : cases) {
        const Individual o = geno(c.o), p = geno(c.c);
        EXPECT_EQ(shared_alleles(o, p, settings.locus_count), c.expected)
            << c.o[0] << "/" << c.o[1] << " vs " << c.c[0] << "/" << c.c[1];
    }
}

// ---- several loci: sums and the early stop ----

// Four loci, each incompatible for exclusion and adding 2 for pair_exclusion.
TEST_F(ExclusionTest, StopsOnceTheCountExceedsMaxIncomp) {
    settings.locus_count = 4;
    const Individual o = geno({1, 2, 1, 2, 1, 2, 1, 2});
    const Individual c = geno({3, 4, 3, 4, 3, 4, 3, 4});
    // Loci adding 1 each to pair_exclusion: both parents can give allele 1 only.
    const Individual one = geno({1, 1, 1, 1, 1, 1, 1, 1});
    struct {
        int max;
        int exclusion, pair_exclusion_by_two, pair_exclusion_by_one;
    } const cases[] = {
        {-1, 0, 0, 0}, // no locus examined
        {0, 1, 2, 1},  // one locus
        {1, 2, 2, 2},  // a locus is examined while the count equals max_incomp
        {2, 3, 4, 3},  //
        {3, 4, 4, 4},  //
        {10, 4, 8, 4}, // every locus
    };
    for (const auto& k : cases) {
        settings.max_incompatible = k.max;
        EXPECT_EQ(exclusion(o, c, settings.locus_count, settings.max_incompatible), k.exclusion)
            << "max_incomp " << k.max;
        EXPECT_EQ(pair_exclusion(o, c, c, settings.locus_count, settings.max_incompatible),
                  k.pair_exclusion_by_two)
            << "max_incomp " << k.max;
        EXPECT_EQ(pair_exclusion(o, one, one, settings.locus_count, settings.max_incompatible),
                  k.pair_exclusion_by_one)
            << "max_incomp " << k.max;
    }
}

TEST_F(SharedAllelesTest, SumsEveryLocusWhateverMaxIncomp) {
    settings.locus_count = 4;
    const Individual o = geno({1, 2, 5, 5, 7, 8, -1, -1});
    const Individual c = geno({2, 1, 5, 6, 9, 9, 3, 3});
    for (int max : {-1, 0, 10}) {
        settings.max_incompatible = max;
        EXPECT_EQ(shared_alleles(o, c, settings.locus_count), 2 + 1 + 0 + 0)
            << "max_incomp " << max;
    }
}

TEST_F(ExclusionTest, NoLociGivesZero) {
    settings.locus_count = 0;
    const Individual o, c;
    EXPECT_EQ(exclusion(o, c, settings.locus_count, settings.max_incompatible), 0);
    EXPECT_EQ(pair_exclusion(o, c, c, settings.locus_count, settings.max_incompatible), 0);
    EXPECT_EQ(shared_alleles(o, c, settings.locus_count), 0);
}

TEST_F(ExclusionTest, UntypedOffspringGivesZero) {
    settings.locus_count = 3;
    const Individual o(settings.locus_count, 0); // every allele missing
    const Individual c = geno({1, 2, 3, 4, 5, 6});
    const Individual d = geno({7, 8, 9, 9, 1, 1});
    EXPECT_EQ(exclusion(o, c, settings.locus_count, settings.max_incompatible), 0);
    EXPECT_EQ(pair_exclusion(o, c, d, settings.locus_count, settings.max_incompatible), 0);
    EXPECT_EQ(shared_alleles(o, c, settings.locus_count), 0);
}

// The population-wide table gives what exclusion() gives, for every
// ordered pair, across the block boundaries of its scan, the early stop, a
// negative max_incomp, missing alleles, every width of the allele sets, and
// a locus of more than 64 alleles
// (which makes it keep the allele values).
TEST_F(ExclusionTest, PopulationTableMatchesTheOneByOneTest) {
    std::mt19937 rng(12345);
    for (const int loci : {0, 1, 7, 8, 9, 17, 40}) {
        for (const int values : {3, 12, 25, 50, 200}) {
            settings.locus_count = loci;
            std::vector<Individual> pop;
            for (int i = 0; i < 50; ++i) {
                Individual ind(loci, 0);
                std::vector<int> alleles(ind.genotype.size());
                for (int& a : alleles) {
                    const int draw_value = static_cast<int>(rng() % 20);
                    a = draw_value == 0 ? -1 : static_cast<int>(rng() % values);
                }
                ind.genotype = alleles;
                pop.push_back(ind);
            }
            for (const int max : {-2, -1, 0, 1, 2, 5, 100}) {
                settings.max_incompatible = max;
                const Exclusions table(pop, settings.locus_count, settings.max_incompatible);
                for (int i = 0; i < 50; ++i)
                    for (int j = 0; j < 50; ++j)
                        ASSERT_EQ(table(i, j), exclusion(pop[i], pop[j], settings.locus_count,
                                                         settings.max_incompatible))
                            << loci << " loci, " << values << " values, max_incomp " << max
                            << ", pair " << i << " " << j;
            }
        }
    }
}

} // namespace
