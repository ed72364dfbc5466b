// Confidence levels from simulated offspring: the choice of the levels, and
// a simulation fixed by its seed alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"
#include "search/assign.h"
#include "search/simulation.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

class SimulationTest : public SettingsTable {};

// Simulated decisions: `n` of probability p and check `check`, `wrong` of
// them false.
void add(std::vector<SimulatedDecision>& d, int n, int wrong, double p, double check) {
    for (int k = 0; k < n; ++k) d.push_back({p, check, k >= wrong});
}

TEST_F(SimulationTest, LevelsKeepTheMostTrueDecisions) {
    std::vector<SimulatedDecision> d;
    add(d, 400, 1, 0.999, 2.0);  // strict alone: 399 true of 400
    add(d, 100, 4, 0.95, 2.0);   // with those, 495 true of 500 (1%): the strict level
    add(d, 300, 12, 0.9, 0.5);   // beyond strict: 4% false, kept by the relaxed level
    add(d, 200, 100, 0.0, -1.0); // 50% false: in no level
    std::vector<char> made(d.size(), 1);
    std::vector<SimulatedThreshold> grid;
    const Levels n = choose_levels(d, made, grid);
    ASSERT_TRUE(n.strict.defined && n.relaxed.defined);
    EXPECT_EQ(judge(n, 0.95, 2.0), Confidence::strict);
    EXPECT_EQ(judge(n, 0.9, 0.5), Confidence::relaxed);
    EXPECT_EQ(judge(n, 0.0, -1.0), Confidence::none);
    EXPECT_DOUBLE_EQ(n.strict.fdr, 0.01);
    // The relaxed level states its own band: 12 false of the 300 it adds,
    // not 17 of 800.
    EXPECT_DOUBLE_EQ(n.relaxed.fdr, 0.04);
    // The grid counts every decision at the lowest thresholds.
    EXPECT_EQ(grid.front().assigned, 1000);
    EXPECT_EQ(grid.front().false_count, 117);

    // Decisions not made count nowhere; too few to tell 1%, no strict level.
    std::fill(made.begin() + 50, made.end(), 0);
    const Levels few = choose_levels(d, made, grid);
    EXPECT_FALSE(few.strict.defined);
    ASSERT_TRUE(few.relaxed.defined);
    EXPECT_EQ(grid.front().assigned, 50);
}

TEST_F(SimulationTest, RelaxedLevelKeepsToItsOwnBand) {
    std::vector<SimulatedDecision> d;
    add(d, 400, 1, 0.999, 2.0);
    add(d, 100, 4, 0.95, 2.0); // the strict level, as above
    add(d, 300, 12, 0.9, 0.5); // 4% false beyond strict
    add(d, 200, 4, 0.8, -1.0); // 2% false, but likelier another relative than a parent
    const std::vector<char> made(d.size(), 1);
    std::vector<SimulatedThreshold> grid;
    const Levels n = choose_levels(d, made, grid);
    ASSERT_TRUE(n.strict.defined && n.relaxed.defined);
    EXPECT_EQ(judge(n, 0.9, 0.5), Confidence::relaxed);
    EXPECT_EQ(judge(n, 0.8, -1.0), Confidence::none);

    // Where another decision is published for most of the band's true
    // ones, the rest of the band (12 false of 32) is what a relaxed
    // decision would publish: no relaxed level; strict as before.
    std::vector<char> band(d.size(), 1);
    std::fill(band.begin() + 512, band.begin() + 780, 0);
    const Levels masked = choose_levels(d, made, grid, &band);
    EXPECT_FALSE(masked.relaxed.defined);
    ASSERT_TRUE(masked.strict.defined);
    EXPECT_EQ(masked.strict.p, n.strict.p);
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
        std::vector<int> alleles(x.genotype.size());
        for (int& a : alleles) a = 100 + static_cast<int>(g() % 6);
        x.genotype = alleles;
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
    bool other = false;
    long long assigned = 0;
    for (std::size_t role = 0; role < 3; ++role) {
        const auto& ga = a.grids[role];
        const auto& gb = b.grids[role];
        const auto& gc = c.grids[role];
        ASSERT_EQ(ga.size(), gb.size());
        for (std::size_t k = 0; k < ga.size(); ++k) {
            EXPECT_EQ(ga[k].assigned, gb[k].assigned) << role << " " << k;
            EXPECT_EQ(ga[k].false_count, gb[k].false_count) << role << " " << k;
            other =
                other || ga[k].assigned != gc[k].assigned || ga[k].false_count != gc[k].false_count;
        }
        assigned = std::max(assigned, ga.front().assigned);
    }
    EXPECT_EQ(a.mother_share, b.mother_share);
    EXPECT_EQ(a.father_share, b.father_share);
    EXPECT_TRUE(other) << "another seed, other offspring";
    // Most simulated offspring get a decision, some of them false (the
    // table has no parent of any offspring, which the estimate of the
    // shares finds).
    EXPECT_GT(assigned, 200);
    EXPECT_GT(a.grids[2].front().false_count, 0);
    EXPECT_LT(a.mother_share, 0.3);
    EXPECT_EQ(a.simulated_count, 400);
}

} // namespace
