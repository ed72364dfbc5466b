// The packed kernels against the per-individual tests they replace
// (Individual::exclusion, pair_exclusion and shared_alleles), on random panels of
// every kind of locus, for each instruction set this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "genotypes/packed_genotypes.h"
#include "kernels/exclusion.h"
#include "kernels/packed.h"
#include "random_genotypes.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

// A panel: biallelic loci, multi-allelic loci of 3 to `alleles` alleles and
// wide loci (more than 64 alleles), in a random order; what the genotype
// table must make of it (the width of its allele sets, whether it keeps
// wide loci), so that every path of the kernels is known to be taken.
// The scans run over all `n` individuals (more than a stretch of the
// vector scan in some), the pair tests over the first 48 ranks.
struct panel {
    const char* name;
    int snp, multi, alleles, wide;
    int width; // bytes of an allele set; 0 without multi-allelic loci
    double founders = 0.4;
    int n = 48;
};

const panel panels[] = {
    {"snp1", 1, 0, 0, 0, 0},
    {"snp63", 63, 0, 0, 0, 0},
    {"snp64", 64, 0, 0, 0, 0},
    {"snp65", 65, 0, 0, 0, 0},
    {"snp130", 130, 0, 0, 0, 0},
    {"snp130_many", 130, 0, 0, 0, 0, 0.1, 600},
    {"snp190", 190, 0, 0, 0, 0},                // a third word of loci that exclude
    {"snp260_many", 260, 0, 0, 0, 0, 0.1, 600}, // words past the first three
    {"multi1", 0, 1, 8, 0, 1},
    {"multi63", 0, 63, 8, 0, 1},
    {"multi64", 0, 64, 8, 0, 1},
    {"multi65", 0, 65, 6, 0, 1},
    {"multi130", 0, 130, 5, 0, 1},
    {"sets16", 0, 20, 16, 0, 2},
    {"sets32", 0, 20, 32, 0, 4, 0.7},
    {"sets64", 0, 12, 60, 0, 8, 0.9},
    {"wide_only", 0, 0, 0, 2, 0, 1.0},
    {"multi_wide", 0, 10, 8, 3, 1, 1.0},
    {"mixed2", 1, 1, 8, 0, 1},
    {"mixed65", 40, 25, 8, 0, 1},
    {"mixed65_many", 40, 25, 8, 0, 1, 0.1, 530},
    {"mixed130", 100, 30, 16, 0, 2},
    {"mixed_wide", 70, 5, 8, 2, 1, 1.0},
};

void PrintTo(const panel& p, std::ostream* os) {
    *os << p.name;
}

// Values of max_incomp: below 0 (nothing passes), early stops of every
// kernel at several counts (with high bits set, for the scans that count
// in bit slices of eight bits), and no stop.
const int maxima[] = {-1, 0, 1, 3, 8, 37, 254, 255, 1000};

// A count beyond any early stop.
constexpr int no_limit = 1 << 20;

class PackedTest : public SettingsTable, public ::testing::WithParamInterface<panel> {};

TEST_P(PackedTest, KernelsMatchTheMemberTests) {
    const panel& p = GetParam();
    std::seed_seq seed_value(p.name, p.name + std::strlen(p.name));
    std::mt19937 rng(seed_value);

    std::vector<int> allele_counts;
    for (int l = 0; l < p.snp; ++l) {
        // now and then a monomorphic or an untyped locus
        const unsigned x = rng() % 40;
        allele_counts.push_back(x == 0 ? 0 : x == 1 ? 1 : 2);
    }
    for (int l = 0; l < p.multi; ++l)
        allele_counts.push_back(3 + static_cast<int>(rng() % static_cast<unsigned>(p.alleles - 2)));
    for (int l = 0; l < p.wide; ++l) allele_counts.push_back(300);
    std::shuffle(allele_counts.begin(), allele_counts.end(), rng);
    settings.locus_count = static_cast<int>(allele_counts.size());

    const int n = p.n;
    const int np = std::min(n, 48);
    DrawLaw law;
    law.founders = p.founders;
    const std::vector<Draw> t = draw(rng, n, allele_counts, law);
    std::vector<Individual> pop(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        pop[static_cast<std::size_t>(i)].genotype = t[static_cast<std::size_t>(i)].genotype;
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    const PackedGenotypes g(pop, order, settings.locus_count, 2);
    if (p.width > 0) {
        ASSERT_EQ(g.width(), p.width);
    }
    ASSERT_EQ(g.value_count() - g.set_count(), p.wide);

    // The member tests without early stop, by rank; with a stop at m they
    // give the same count when it is at most m, a count above m otherwise.
    settings.max_incompatible = no_limit;
    const auto ind = [&](int r) -> const Individual& {
        return pop[static_cast<std::size_t>(g.position_of(r))];
    };
    const auto at = [n](int a, int b) { return static_cast<std::size_t>(a) * n + b; };
    const auto at3 = [np](int a, int b, int c) {
        return (static_cast<std::size_t>(a) * np + b) * np + c;
    };
    std::vector<int> e1(static_cast<std::size_t>(n) * n), shared(e1.size());
    std::vector<int> e2(static_cast<std::size_t>(np) * np * np);
    for (int o = 0; o < n; ++o)
        for (int c = 0; c < n; ++c) {
            e1[at(o, c)] =
                exclusion(ind(o), ind(c), settings.locus_count, settings.max_incompatible);
            shared[at(o, c)] = shared_alleles(ind(o), ind(c), settings.locus_count);
        }
    for (int o = 0; o < np; ++o)
        for (int m = 0; m < np; ++m)
            for (int f = 0; f < np; ++f)
                e2[at3(o, m, f)] = pair_exclusion(ind(o), ind(m), ind(f), settings.locus_count,
                                                  settings.max_incompatible);

    const int mp = g.pair_words();
    const std::size_t step = 2 * static_cast<std::size_t>(mp);
    std::vector<PassingCandidate> output(static_cast<std::size_t>(n));
    std::vector<std::uint64_t> k1(static_cast<std::size_t>(g.words())), k2(k1.size());
    std::vector<std::uint64_t> planes(step * static_cast<std::size_t>(np));
    std::vector<int> AllelePositions(static_cast<std::size_t>(np)), s(AllelePositions.size());
    for (int j = 0; j <= static_cast<int>(best_instruction_set()); ++j) {
        SCOPED_TRACE("instruction set " + std::to_string(j));
        const Kernels k = choose_kernels(g, static_cast<InstructionSet>(j));

        // Single counts: every rank but the offspring's, and a part of them.
        for (const int m : maxima)
            for (int o = 0; o < n; ++o) {
                const int begin = static_cast<int>(rng() % n),
                          end = begin + static_cast<int>(rng() % (n - begin + 1));
                for (const auto& [d, f] : {std::pair{0, n}, std::pair{begin, end}}) {
                    std::vector<std::pair<int, int>> expected, seen;
                    for (int c = d; c < f; ++c)
                        if (c != o && e1[at(o, c)] <= m) expected.emplace_back(c, e1[at(o, c)]);
                    const int nb = k.scan(g, o, d, f, o, m, output.data());
                    for (int x = 0; x < nb; ++x)
                        seen.emplace_back(output[static_cast<std::size_t>(x)].rank,
                                          output[static_cast<std::size_t>(x)].excluded);
                    ASSERT_EQ(seen, expected) << "offspring rank " << o << ", ranks [" << d << ", "
                                              << f << "), max_incomp " << m;
                }
            }

        // Groups of every size up to group_size scanned together: each
        // member as if alone, every rank and a part of them.
        for (const int m : maxima)
            for (int size = 1; size <= group_size; ++size)
                for (int first = 0; first + size <= n; first += size) {
                    int o[group_size];
                    std::vector<PassingCandidate> out[group_size];
                    PassingCandidate* outputs[group_size];
                    int found[group_size];
                    for (int h = 0; h < size; ++h) {
                        o[h] = first + h;
                        out[h].resize(static_cast<std::size_t>(n));
                        outputs[h] = out[h].data();
                    }
                    const int begin = static_cast<int>(rng() % n),
                              end = begin + static_cast<int>(rng() % (n - begin + 1));
                    for (const auto& [d, f] : {std::pair{0, n}, std::pair{begin, end}}) {
                        k.scan_group(g, o, size, d, f, m, outputs, found);
                        for (int h = 0; h < size; ++h) {
                            std::vector<std::pair<int, int>> expected, seen;
                            for (int c = d; c < f; ++c)
                                if (c != o[h] && e1[at(o[h], c)] <= m)
                                    expected.emplace_back(c, e1[at(o[h], c)]);
                            for (int x = 0; x < found[h]; ++x)
                                seen.emplace_back(out[h][static_cast<std::size_t>(x)].rank,
                                                  out[h][static_cast<std::size_t>(x)].excluded);
                            ASSERT_EQ(seen, expected)
                                << "offspring rank " << o[h] << " in a group of " << size
                                << ", ranks [" << d << ", " << f << "), max_incomp " << m;
                        }
                    }
                }

        for (int o = 0; o < n; ++o)
            for (int c = 0; c < n; ++c)
                ASSERT_EQ(k.shared(g, o, c), shared[at(o, c)]) << "ranks " << o << " " << c;

        // Pairs: pair_exclusion = e_mother + e_father + S at every triple, and
        // the kernel keeps exactly the fathers whose S is within its limit.
        for (int o = 0; o < np; ++o) {
            pair_masks(g, o, k1.data(), k2.data());
            std::fill(planes.begin(), planes.end(), ~std::uint64_t{0}); // as if reused
            for (int c = 0; c < np; ++c)
                pair_planes(g, o, c, k1.data(), k2.data(),
                            planes.data() + step * static_cast<std::size_t>(c));
            for (int m = 0; m < np; ++m) {
                const std::uint64_t* xm = planes.data() + step * static_cast<std::size_t>(m);
                ASSERT_EQ(
                    k.pairs(xm, planes.data(), np, mp, no_limit, AllelePositions.data(), s.data()),
                    np);
                const std::vector<int> sum(s.begin(), s.end());
                for (int f = 0; f < np; ++f)
                    ASSERT_EQ(e1[at(o, m)] + e1[at(o, f)] + sum[static_cast<std::size_t>(f)],
                              e2[at3(o, m, f)])
                        << "offspring, mother, father ranks " << o << " " << m << " " << f;
                for (const int limit : maxima) {
                    std::vector<std::pair<int, int>> expected, seen;
                    for (int f = 0; f < np; ++f)
                        if (sum[static_cast<std::size_t>(f)] <= limit)
                            expected.emplace_back(f, sum[static_cast<std::size_t>(f)]);
                    const int nb =
                        k.pairs(xm, planes.data(), np, mp, limit, AllelePositions.data(), s.data());
                    for (int x = 0; x < nb; ++x)
                        seen.emplace_back(AllelePositions[static_cast<std::size_t>(x)],
                                          s[static_cast<std::size_t>(x)]);
                    ASSERT_EQ(seen, expected)
                        << "offspring, mother ranks " << o << " " << m << ", limit " << limit;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, PackedTest, ::testing::ValuesIn(panels),
                         [](const ::testing::TestParamInfo<panel>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
