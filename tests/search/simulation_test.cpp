// Confidence levels from simulated offspring: the choice of the levels, and
// a simulation fixed by its seed alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"
#include "search/simulation.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

class SimulationTest : public SettingsTable {};

TEST_F(SimulationTest, LevelsKeepTheMostTrueAssignments) {
    const std::vector<SimulatedThreshold> grid = {
        {0.0, -HUGE_VAL, 1000, 200}, // 20% false
        {0.9, -HUGE_VAL, 800, 40},   // 5%: relaxed, 760 true
        {0.9, 1.0, 700, 30},         // 4.3%, 670 true
        {0.99, -HUGE_VAL, 500, 5},   // 1%: strict, 495 true
        {0.99, 1.0, 400, 1},         // 0.25%, 399 true
        {0.999, 2.0, 0, 0},          // nothing assigned
    };
    const Levels n = choose_levels(grid);
    ASSERT_TRUE(n.strict.defined && n.relaxed.defined);
    EXPECT_EQ(n.strict.p, 0.99);
    EXPECT_EQ(n.strict.llr, -HUGE_VAL);
    EXPECT_DOUBLE_EQ(n.strict.fdr, 0.01);
    EXPECT_EQ(n.relaxed.p, 0.9);
    EXPECT_DOUBLE_EQ(n.relaxed.fdr, 0.05);
    // No threshold low enough in false assignments, or with enough of them
    // to tell 1%: no level.
    const Levels none = choose_levels({{0.0, -HUGE_VAL, 100, 50}, {0.99, 3.0, 60, 0}});
    EXPECT_FALSE(none.strict.defined);
    ASSERT_TRUE(none.relaxed.defined);
    EXPECT_EQ(none.relaxed.llr, 3.0);
}

// A population of 60 females and 60 males in three generations, typed at 10
// loci of 6 alleles.
std::vector<Individual> population(Settings& settings, int nb[3]) {
    settings.locus_count = 10;
    std::mt19937 g(5);
    std::vector<Individual> pop;
    for (int k = 0; k < 120; ++k) {
        Individual x(settings.locus_count, 0);
        x.sex = k < 60 ? 'F' : 'M';
        x.id = std::to_string(1000 + k);
        x.birth = static_cast<double>(2000 + 3 * (k % 3));
        x.missing_alleles = 0;
        for (int& a : x.genotype) a = 100 + static_cast<int>(g() % 6);
        pop.push_back(x);
    }
    nb[0] = 60;
    nb[1] = 60;
    nb[2] = 0;
    return pop;
}

TEST_F(SimulationTest, SameSeedSameRatesOnAnyThreadsAndBatches) {
    int nb[3];
    std::vector<Individual> pop = population(settings, nb);
    const std::vector<Individual> before = pop;
    AlleleProbabilities freq(settings.locus_count);
    freq.count_frequencies(pop, 120, thread_count(settings.threads));
    settings.sampling_rate = 0.7;
    settings.mother_min_age = settings.father_min_age = 1;
    settings.seed = 3;
    const Simulation a = simulate(settings, pop, nb, freq, 400, 1);
    // On three threads, 70 offspring at a time.
    const Simulation b = simulate(settings, pop, nb, freq, 400, 3, 70);
    settings.seed = 4;
    const Simulation c = simulate(settings, pop, nb, freq, 400, 2);
    // The table is given back as it was.
    ASSERT_EQ(pop.size(), before.size());
    for (std::size_t j = 0; j < pop.size(); ++j) {
        EXPECT_EQ(pop[j].id, before[j].id);
        EXPECT_EQ(pop[j].genotype, before[j].genotype);
    }
    ASSERT_EQ(a.grid.size(), b.grid.size());
    bool other = false;
    long long assigned = 0;
    for (std::size_t k = 0; k < a.grid.size(); ++k) {
        EXPECT_EQ(a.grid[k].assigned, b.grid[k].assigned) << k;
        EXPECT_EQ(a.grid[k].false_count, b.grid[k].false_count) << k;
        other = other || a.grid[k].assigned != c.grid[k].assigned ||
                a.grid[k].false_count != c.grid[k].false_count;
        assigned = std::max(assigned, a.grid[k].assigned);
    }
    EXPECT_TRUE(other) << "another seed, other offspring";
    // Most simulated offspring get a parent, some of them falsely (a
    // parent is missing 30% of the time).
    EXPECT_GT(assigned, 200);
    EXPECT_GT(a.grid.front().false_count, 0);
    EXPECT_EQ(a.simulated_count, 400);
}

} // namespace
