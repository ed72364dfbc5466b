// The pairs that `score` lists for each offspring against the plain loop
// over every date-compatible mother and father: the search skips the fathers
// that cannot pair with a mother by their single counts alone (a pair's
// count is at least the sum of its parents'), and must still find every
// pair within max_incomp, in mother then father order, with the same counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../aleatoire.h"
#include "../commun.h"
#include "config.h"
#include "likelihood.h"
#include "search/context.h"
#include "search/score.h"

namespace {

struct population_cas {
    const char* nom;
    int snp, multi; // biallelic loci; multi-allelic loci of 3 to 12 alleles
    int max;        // max_incomp
    double erreur;  // wrong calls in the draw
    bool likelihood;
};

void PrintTo(const population_cas& c, std::ostream* os) {
    *os << c.nom;
}

const population_cas cas[] = {
    {"snp_exclusion", 100, 0, 3, 0.02, false},  {"snp_likelihood", 100, 0, 3, 0.02, true},
    {"snp_strict", 40, 0, 1, 0.01, false},      {"snp_loose", 70, 0, 8, 0.05, false},
    {"msat_exclusion", 0, 12, 2, 0.03, false},  {"msat_likelihood", 0, 12, 2, 0.03, true},
    {"mixed_likelihood", 60, 8, 4, 0.03, true},
};

// A line of the pair file without its probability.
using line = std::tuple<int, int, int, int, int, int, int>;

class PruningTest : public Reglages, public ::testing::WithParamInterface<population_cas> {};

TEST_P(PruningTest, SamePairsAsEveryMotherWithEveryFather) {
    const population_cas& c = GetParam();
    std::seed_seq seed_value(c.nom, c.nom + std::strlen(c.nom));
    std::mt19937 alea(seed_value);
    std::vector<int> nb_alleles(static_cast<std::size_t>(c.snp), 2);
    for (int l = 0; l < c.multi; ++l) nb_alleles.push_back(3 + static_cast<int>(alea() % 10));
    std::shuffle(nb_alleles.begin(), nb_alleles.end(), alea);
    settings.locus_count = static_cast<int>(nb_alleles.size());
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
    loi_tirage loi;
    loi.erreur = c.erreur;
    const std::vector<tirage> t = draw(alea, n, nb_alleles, loi);
    std::vector<individu> groups[3];
    for (int i = 0; i < n; ++i) {
        individu ind;
        ind.genotype = t[static_cast<std::size_t>(i)].genotype;
        ind.noms = std::to_string(i);
        const double naissance = 2000 + t[static_cast<std::size_t>(i)].generation;
        ind.birth = alea() % 8 == 0 ? -1.0 : naissance;
        ind.death = alea() % 4 == 0 ? naissance + static_cast<double>(alea() % 6) : -1.0;
        const unsigned s = alea() % 9;
        const int g = s < 4 ? 0 : s < 8 ? 1 : 2;
        ind.sex = "FMN"[g];
        groups[g].push_back(ind);
    }
    std::vector<individu> pop;
    int nb[3];
    for (int g = 0; g < 3; ++g) {
        nb[g] = static_cast<int>(groups[g].size());
        pop.insert(pop.end(), groups[g].begin(), groups[g].end());
    }
    const int nb0 = nb[0], nb01 = nb[0] + nb[1];

    AlleleProbabilities freq;
    freq.calc_freq(pop, n);
    const SearchContext ctx(pop, nb, c.likelihood ? &freq : nullptr, 2);
    Workspace ws; // one for every offspring, as a thread of the search keeps it
    OffspringResult r;
    long long elaguees = 0, rejetees = 0, trouvees = 0;
    for (int i = 0; i < n; ++i) {
        const individu& o = pop[static_cast<std::size_t>(i)];
        std::vector<line> attendu;
        for (int m = 0; m < n; ++m) {
            if (m == i || (m >= nb0 && m < nb01) ||
                !o.test_date(pop[static_cast<std::size_t>(m)], 'F'))
                continue;
            const individu& mother = pop[static_cast<std::size_t>(m)];
            for (int f = nb0; f < n; ++f) {
                if (f == i || f == m || !o.test_date(pop[static_cast<std::size_t>(f)], 'M'))
                    continue;
                const individu& father = pop[static_cast<std::size_t>(f)];
                const int e2 = o.exclusion2(mother, father);
                const int em = o.exclusion(mother), ef = o.exclusion(father);
                if (em <= c.max && ef <= c.max) {
                    if (em + ef > c.max)
                        ++elaguees;
                    else if (e2 > c.max)
                        ++rejetees;
                }
                if (e2 > c.max) continue;
                attendu.emplace_back(m, f, em, o.genes_communs(mother), ef, o.genes_communs(father),
                                     e2);
            }
        }
        score(ctx, ws, i, r);
        std::vector<line> seen;
        for (const PairLine& p : r.pairs)
            seen.emplace_back(p.m, p.f, p.e1m, p.gm, p.e1f, p.gf, p.e2);
        ASSERT_EQ(seen, attendu) << "offspring " << i;
        trouvees += static_cast<long long>(seen.size());
    }
    // The population holds pairs of each kind: skipped on the single counts,
    // rejected on the pair test, and found.
    EXPECT_GT(elaguees, 0);
    EXPECT_GT(rejetees, 0);
    EXPECT_GT(trouvees, 0);
}

INSTANTIATE_TEST_SUITE_P(Populations, PruningTest, ::testing::ValuesIn(cas),
                         [](const ::testing::TestParamInfo<population_cas>& info) {
                             return std::string(info.param.nom);
                         });

} // namespace
