// The pairs that `score` lists for each offspring against the plain loop
// over every date-compatible mother and father: the search skips the fathers
// that cannot pair with a mother by their single counts alone (a pair's
// count is at least the sum of its parents'), and must still find every
// pair within max_incomp, in mother then father order, with the same counts.
// Scored in batches (score_range, the offspring screened together against
// blocks of candidates, four at a time where their dates agree), every
// offspring gets the very result it gets alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common.h"
#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"
#include "kernels/exclusion.h"
#include "random_genotypes.h"
#include "search/context.h"
#include "search/score.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

struct population_cases {
    const char* name;
    int snp, multi; // biallelic loci; multi-allelic loci of 3 to 12 alleles
    int max;        // max_incomp
    double error;   // wrong calls in the draw
    bool likelihood;
};

void PrintTo(const population_cases& c, std::ostream* os) {
    *os << c.name;
}

const population_cases cases[] = {
    {"snp_exclusion", 100, 0, 3, 0.02, false},  {"snp_likelihood", 100, 0, 3, 0.02, true},
    {"snp_strict", 40, 0, 1, 0.01, false},      {"snp_loose", 70, 0, 8, 0.05, false},
    {"msat_exclusion", 0, 12, 2, 0.03, false},  {"msat_likelihood", 0, 12, 2, 0.03, true},
    {"mixed_likelihood", 60, 8, 4, 0.03, true},
};

// Every line of a result, its probabilities exactly, to compare two
// scorings of one offspring.
std::string result_text(const OffspringResult& r) {
    std::ostringstream t;
    t << std::hexfloat << r.candidates << ':';
    for (const PairLine& p : r.pairs)
        t << ' ' << p.m << ',' << p.f << ',' << p.e1m << ',' << p.gm << ',' << p.e1f << ',' << p.gf
          << ',' << p.e2 << ',' << p.p;
    for (const auto* list : {&r.mothers, &r.fathers}) {
        t << " |";
        for (const ParentLine& q : *list)
            t << ' ' << q.x << ',' << static_cast<int>(q.form) << ',' << q.declared_by << ',' << q.e
              << ',' << q.g << ',' << q.p;
    }
    return t.str();
}

// A line of the pair file without its probability.
using line = std::tuple<int, int, int, int, int, int, int>;

class PruningTest : public SettingsTable, public ::testing::WithParamInterface<population_cases> {};

TEST_P(PruningTest, SamePairsAsEveryMotherWithEveryFather) {
    const population_cases& c = GetParam();
    std::seed_seq seed_value(c.name, c.name + std::strlen(c.name));
    std::mt19937 rng(seed_value);
    std::vector<int> allele_counts(static_cast<std::size_t>(c.snp), 2);
    for (int l = 0; l < c.multi; ++l) allele_counts.push_back(3 + static_cast<int>(rng() % 10));
    std::shuffle(allele_counts.begin(), allele_counts.end(), rng);
    settings.locus_count = static_cast<int>(allele_counts.size());
    settings.max_incompatible = c.max;
    settings.mother_min_age = 1;
    settings.father_min_age = 2;
    settings.mother_min_survival = 0;
    settings.father_min_survival = -1;
    // Above 0, no single likelihood is 0: the likelihood search then lists
    // every pair within max_incomp as well.
    settings.error_rate = 0.02;
    settings.sampling_rate = 0.8;

    // Births by generation, some unknown; some deaths; sexes at random;
    // then females, males and unknown sex, as the loader orders them.
    const int n = 160;
    DrawLaw law;
    law.error = c.error;
    const std::vector<Draw> t = draw(rng, n, allele_counts, law);
    std::vector<Individual> groups[3];
    for (int i = 0; i < n; ++i) {
        Individual ind;
        ind.genotype = t[static_cast<std::size_t>(i)].genotype;
        ind.id = std::to_string(i);
        const double birth_year = 2000 + t[static_cast<std::size_t>(i)].generation;
        ind.birth = rng() % 8 == 0 ? -1.0 : birth_year;
        ind.death = rng() % 4 == 0 ? birth_year + static_cast<double>(rng() % 6) : -1.0;
        const unsigned s = rng() % 9;
        const int g = s < 4 ? 0 : s < 8 ? 1 : 2;
        ind.sex = "FMN"[g];
        groups[g].push_back(ind);
    }
    std::vector<Individual> pop;
    int nb[3];
    for (int g = 0; g < 3; ++g) {
        nb[g] = static_cast<int>(groups[g].size());
        pop.insert(pop.end(), groups[g].begin(), groups[g].end());
    }
    const int nb0 = nb[0], nb01 = nb[0] + nb[1];

    AlleleProbabilities freq(settings.locus_count);
    freq.count_frequencies(pop, n, thread_count(settings.threads));
    const SearchContext ctx(settings, pop, nb, c.likelihood ? &freq : nullptr, 2);
    Workspace ws; // one for every offspring, as a thread of the search keeps it
    OffspringResult r;
    std::vector<std::string> alone; // each offspring's result, scored on its own
    long long pruned = 0, rejected = 0, found = 0;
    for (int i = 0; i < n; ++i) {
        const Individual& o = pop[static_cast<std::size_t>(i)];
        std::vector<line> expected;
        for (int m = 0; m < n; ++m) {
            if (m == i || (m >= nb0 && m < nb01) ||
                !test_date(o, pop[static_cast<std::size_t>(m)], 'F', DateRules(settings)))
                continue;
            const Individual& mother = pop[static_cast<std::size_t>(m)];
            for (int f = nb0; f < n; ++f) {
                if (f == i || f == m ||
                    !test_date(o, pop[static_cast<std::size_t>(f)], 'M', DateRules(settings)))
                    continue;
                const Individual& father = pop[static_cast<std::size_t>(f)];
                const int e2 = pair_exclusion(o, mother, father, settings.locus_count,
                                              settings.max_incompatible);
                const int em =
                              exclusion(o, mother, settings.locus_count, settings.max_incompatible),
                          ef =
                              exclusion(o, father, settings.locus_count, settings.max_incompatible);
                if (em <= c.max && ef <= c.max) {
                    if (em + ef > c.max)
                        ++pruned;
                    else if (e2 > c.max)
                        ++rejected;
                }
                if (e2 > c.max) continue;
                expected.emplace_back(m, f, em, shared_alleles(o, mother, settings.locus_count), ef,
                                      shared_alleles(o, father, settings.locus_count), e2);
            }
        }
        score(ctx, ws, i, r);
        alone.push_back(result_text(r));
        std::vector<line> seen;
        for (const PairLine& p : r.pairs)
            seen.emplace_back(p.m, p.f, p.e1m, p.gm, p.e1f, p.gf, p.e2);
        ASSERT_EQ(seen, expected) << "offspring " << i;
        found += static_cast<long long>(seen.size());
    }
    // Screened in batches, as the driver scores ranges of offspring, every
    // offspring gets the result it gets alone.
    for (const int begin : {0, 37}) {
        Workspace batch;
        int next = begin;
        score_range(ctx, batch, begin, n, r, [&](const OffspringResult& x) {
            ASSERT_EQ(x.i, next);
            EXPECT_EQ(result_text(x), alone[static_cast<std::size_t>(x.i)]) << "offspring " << x.i;
            ++next;
        });
        EXPECT_EQ(next, n);
    }
    // The population holds pairs of each kind: skipped on the single counts,
    // rejected on the pair test, and found.
    EXPECT_GT(pruned, 0);
    EXPECT_GT(rejected, 0);
    EXPECT_GT(found, 0);
}

INSTANTIATE_TEST_SUITE_P(Populations, PruningTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<population_cases>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
