// A context extended from the table's (the simulation's: the table's packed
// genotypes and classes copied, only the simulated individuals packed, the
// factor tables shared) against one built anew over the same population:
// every offspring, of the table or simulated, scores and is decided alike,
// to the last bit; and as well when the candidates of one offspring alone
// that are beyond max_incomp are counted rather than listed. A table whose
// layout cannot take the frequency table's alleles is not extended.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "genotypes/allele_probabilities.h"
#include "kernels/exclusion.h"
#include "random_genotypes.h"
#include "search/assign.h"
#include "search/context.h"
#include "search/score.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

struct panel {
    const char* name;
    int snp, multi, wide; // biallelic loci; of 3 to 16 alleles; of 80 alleles
};

void PrintTo(const panel& p, std::ostream* os) {
    *os << p.name;
}

// Biallelic loci over three words (the planes across the ranks and the rest),
// allele sets of one and two bytes, and wide loci kept by value.
const panel panels[] = {
    {"snp150", 150, 0, 0},
    {"msat", 0, 12, 0},
    {"mixed_wide", 40, 6, 2},
};

// What scoring and deciding an offspring gives, every value exactly.
std::string scored(const SearchContext& ctx, Workspace& ws, int i) {
    OffspringResult r;
    score(ctx, ws, i, r);
    std::ostringstream t;
    t << std::hexfloat << r.candidates << ' ' << r.n_mothers << ' ' << r.n_fathers << ' '
      << r.mother_ratio_sum << ' ' << r.father_ratio_sum << ' ' << r.pair_lod_shift << ':';
    for (const PairLine& p : r.pairs)
        t << ' ' << p.m << ',' << p.f << ',' << p.e1m << ',' << p.gm << ',' << p.e1f << ',' << p.gf
          << ',' << p.e2 << ',' << p.p;
    for (const auto* list : {&r.mothers, &r.fathers}) {
        t << " |";
        for (const ParentLine& q : *list) t << ' ' << q.x << ',' << q.e << ',' << q.g << ',' << q.p;
    }
    const Assignment a = assign(ctx, r);
    for (const Decision* d : {&a.mother_decision, &a.father_decision, &a.pair_decision})
        t << " # " << d->mother << ',' << d->father << ',' << d->p << ',' << d->lod << ','
          << d->delta << ',' << d->compared << ',' << d->mismatches << ',' << d->check;
    return t.str();
}

class ExtendedContextTest : public SettingsTable, public ::testing::WithParamInterface<panel> {};

TEST_P(ExtendedContextTest, ScoresAsAContextBuiltAnew) {
    const panel& c = GetParam();
    std::seed_seq seed_value(c.name, c.name + std::strlen(c.name));
    std::mt19937 rng(seed_value);
    std::vector<int> allele_counts(static_cast<std::size_t>(c.snp), 2);
    for (int l = 0; l < c.multi; ++l) allele_counts.push_back(3 + static_cast<int>(rng() % 14));
    for (int l = 0; l < c.wide; ++l) allele_counts.push_back(80);
    std::shuffle(allele_counts.begin(), allele_counts.end(), rng);
    settings.locus_count = static_cast<int>(allele_counts.size());
    settings.max_incompatible = 4;
    settings.mother_min_age = settings.father_min_age = 1;
    settings.error_rate = 0.02;
    settings.sampling_rate = 0.8;
    settings.assignments_file = "assignments.tsv";

    // The table: females, males and unknown sex.
    const int n = 150;
    const std::vector<Draw> t = draw(rng, n, allele_counts);
    std::vector<Individual> groups[3];
    for (int i = 0; i < n; ++i) {
        Individual x;
        x.genotype = t[static_cast<std::size_t>(i)].genotype;
        x.id = std::to_string(i);
        x.birth = rng() % 8 == 0 ? -1.0 : 2000 + t[static_cast<std::size_t>(i)].generation;
        const int g = static_cast<int>(rng() % 9) / 4; // 0 .. 2, unknown sex the rarest
        x.sex = "FMN"[g];
        groups[g].push_back(x);
    }
    std::vector<Individual> table;
    int nb[3];
    for (int g = 0; g < 3; ++g) {
        nb[g] = static_cast<int>(groups[g].size());
        table.insert(table.end(), groups[g].begin(), groups[g].end());
    }
    AlleleProbabilities freq(settings.locus_count);
    freq.count_frequencies(table, n, 2);
    const SearchContext table_ctx(settings, table, nb, &freq, 2);
    ASSERT_TRUE(table_ctx.extends());

    // New individuals, each allele one of the table's at its locus: in each
    // sex group after the table's, relatives (candidates of one offspring
    // alone), and last the offspring, no candidate of anyone.
    const auto made = [&](char sex, double birth) {
        Individual x;
        x.sex = sex;
        x.birth = birth;
        std::vector<int> g(2 * static_cast<std::size_t>(settings.locus_count));
        for (std::size_t a = 0; a < g.size(); ++a)
            g[a] = table[rng() % static_cast<unsigned>(n)].genotype[a];
        x.genotype = g;
        return x;
    };
    const int relatives = 8, offspring = 30;
    const int nb_sim[3] = {nb[0] + relatives, nb[1] + relatives, nb[2] + relatives + offspring};
    const int total = nb_sim[0] + nb_sim[1] + nb_sim[2];
    std::vector<Individual> sim;
    std::vector<int> from;
    PrivateCandidates kept;
    for (int g = 0, j = 0; g < 3; ++g) {
        for (int k = 0; k < nb[g]; ++k, ++j) {
            sim.push_back(table[static_cast<std::size_t>(j)]);
            from.push_back(j);
        }
        for (int k = 0; k < relatives + (g == 2 ? offspring : 0); ++k) {
            sim.push_back(made("FMN"[g], 2000 + static_cast<double>(rng() % 4)));
            from.push_back(-1);
        }
    }
    kept.excluded.assign(static_cast<std::size_t>(total), 0);
    kept.of.resize(static_cast<std::size_t>(total));
    kept.hidden.assign(static_cast<std::size_t>(total), {-1, -1});
    for (std::size_t x = 0; x < sim.size(); ++x) kept.excluded[x] = from[x] < 0;
    for (int k = 0; k < offspring; ++k) {
        const int i = total - offspring + k;
        sim[static_cast<std::size_t>(i)].birth = 2006;
        for (int g = 0; g < 3; ++g)
            if (rng() % 2 == 0)
                kept.of[static_cast<std::size_t>(i)].push_back(
                    (g == 0   ? nb[0]
                     : g == 1 ? nb_sim[0] + nb[1]
                              : nb_sim[0] + nb_sim[1] + nb[2]) +
                    static_cast<int>(rng() % relatives));
        if (rng() % 3 == 0)
            kept.hidden[static_cast<std::size_t>(i)][0] = static_cast<int>(rng() % nb[0]);
    }

    const SearchContext extended(table_ctx, sim, nb_sim, kept, from, 2);
    SearchContext anew(settings, sim, nb_sim, &freq, 2, &kept);
    anew.make_assignments = true;
    Workspace a, b;
    for (int i = 0; i < total; ++i) {
        if (from[static_cast<std::size_t>(i)] < 0 && i < total - offspring) continue;
        ASSERT_EQ(scored(extended, a, i), scored(anew, b, i)) << "offspring " << i;
    }

    // The relatives beyond max_incomp of their offspring counted by the
    // roles their dates allow rather than listed, as the simulation keeps
    // them: the same results.
    PrivateCandidates lean = kept;
    lean.counted.assign(static_cast<std::size_t>(total), {0, 0});
    const DateRules rules(settings);
    int counted = 0;
    for (int i = total - offspring; i < total; ++i) {
        const Individual& o = sim[static_cast<std::size_t>(i)];
        std::vector<int> listed, x, y;
        o.genotype.values(x);
        for (const int j : kept.of[static_cast<std::size_t>(i)]) {
            const Individual& r = sim[static_cast<std::size_t>(j)];
            r.genotype.values(y);
            if (exclusion(x.data(), y.data(), settings.locus_count, settings.max_incompatible) <=
                settings.max_incompatible) {
                listed.push_back(j);
                continue;
            }
            std::array<int, 2>& c = lean.counted[static_cast<std::size_t>(i)];
            c[0] += r.sex != 'M' && test_date(o, r, 'F', rules) != 0;
            c[1] += r.sex != 'F' && test_date(o, r, 'M', rules) != 0;
            ++counted;
        }
        lean.of[static_cast<std::size_t>(i)] = listed;
    }
    EXPECT_GT(counted, 0);
    const SearchContext leaner(table_ctx, sim, nb_sim, lean, from, 2);
    for (int i = total - offspring; i < total; ++i)
        ASSERT_EQ(scored(leaner, a, i), scored(extended, b, i)) << "offspring " << i;

    // A frequency table with an allele the table never shows: its layout
    // cannot take it.
    if (c.snp > 0 || c.multi > 0) {
        std::vector<Individual> more = table;
        Individual odd = table[0];
        std::vector<int> g;
        odd.genotype.values(g);
        for (std::size_t l = 0; l < allele_counts.size(); ++l)
            if (allele_counts[l] < 80) {
                g[2 * l] = 100000;
                break;
            }
        odd.genotype = g;
        more.push_back(odd);
        AlleleProbabilities wider(settings.locus_count);
        wider.count_frequencies(more, n + 1, 2);
        EXPECT_FALSE(SearchContext(settings, table, nb, &wider, 2).extends());
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, ExtendedContextTest, ::testing::ValuesIn(panels),
                         [](const ::testing::TestParamInfo<panel>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
