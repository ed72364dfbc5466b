// The formulas, with p_i the frequencies of a locus's k alleles and
// a_n = sum of p_i^n, under Hardy-Weinberg proportions:
//
// - expected heterozygosity, unbiased for a sample of N allele copies
//   (Nei 1987, Molecular Evolutionary Genetics, eq. 8.4):
//     He = N / (N - 1) (1 - a_2);
// - polymorphic information content (Botstein, White, Skolnick & Davis 1980,
//   Am. J. Hum. Genet. 32:314):
//     PIC = 1 - a_2 - sum_{i<j} 2 p_i^2 p_j^2 = 1 - a_2 - a_2^2 + a_4;
// - exclusion probabilities of an unrelated candidate (Jamieson & Taylor
//   1997, Anim. Genet. 28:397, the forms CERVUS reports as non-exclusion,
//   Marshall et al. 1998, Mol. Ecol. 7:639):
//     first parent (the offspring alone known):
//       E1 = 1 - 4a_2 + 2a_2^2 + 4a_3 - 3a_4,
//     second parent (the offspring and the other parent known):
//       E2 = 1 - 2a_2 + a_3 + 2a_4 - 3a_5 - 2a_2^2 + 3a_2 a_3,
//     parent pair (two candidates together, the offspring known):
//       Epp = 1 + 4a_4 - 4a_5 - 3a_6 - 8a_2^2 + 8a_2 a_3 + 2a_3^2,
//   each non-exclusion probability 1 - E, and over independent loci the
//   product of theirs;
// - null-allele frequency from the heterozygote deficit (Brookfield 1996,
//   Mol. Ecol. 5:453, estimator 1):
//     r = (He - Ho) / (1 + He), negative when heterozygotes are in excess;
// - Hardy-Weinberg proportions of the individuals typed at both alleles:
//   the exact test for two alleles (Wigginton, Cutler & Abecasis 2005), and
//   for more the exact test estimated by the Markov chain of Guo & Thompson
//   (1992), which holds its level at the small counts of rare alleles where
//   a chi-square test does not (hardy_weinberg.h).
#include "genotypes/marker_summary.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <utility>

#include "common/parallel.h"
#include "genotypes/hardy_weinberg.h"

namespace parentage {

namespace {
constexpr double na = std::numeric_limits<double>::quiet_NaN();

// The Hardy-Weinberg test of locus l from the genotypes of the typed
// individuals, `values` the locus's alleles in the frequency table's order.
double hardy_weinberg(const std::vector<Individual>& pop, std::size_t count, std::size_t l,
                      const std::vector<int>& values, int seed, std::vector<double>& work) {
    std::vector<std::pair<int, int>> index; // allele value, position in `values`
    for (std::size_t k = 0; k < values.size(); ++k)
        index.emplace_back(values[k], static_cast<int>(k));
    std::sort(index.begin(), index.end());
    const auto position = [&](int v) {
        return std::lower_bound(index.begin(), index.end(), std::pair<int, int>{v, -1})->second;
    };
    GenotypeCounts g;
    g.alleles = static_cast<int>(values.size());
    g.counts.assign(values.size() * (values.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const int a1 = pop[i].genotype[2 * l];
        const int a2 = pop[i].genotype[2 * l + 1];
        if (a1 == -1 || a2 == -1) continue;
        ++g.at(position(a1), position(a2));
    }
    // The alleles seen in the typed individuals.
    std::vector<long long> copies(values.size(), 0);
    for (int i = 0; i < g.alleles; ++i)
        for (int j = 0; j <= i; ++j) {
            copies[static_cast<std::size_t>(i)] += g.at(i, j);
            copies[static_cast<std::size_t>(j)] += g.at(i, j);
        }
    std::vector<int> seen;
    for (std::size_t k = 0; k < copies.size(); ++k)
        if (copies[k] > 0) seen.push_back(static_cast<int>(k));
    if (seen.size() < 2) return na;
    if (seen.size() == 2)
        return hwe_exact_two_alleles(g.at(seen[1], seen[0]), g.at(seen[0], seen[0]),
                                     g.at(seen[1], seen[1]), work);
    GenotypeCounts kept;
    kept.alleles = static_cast<int>(seen.size());
    kept.counts.assign(seen.size() * (seen.size() + 1) / 2, 0);
    for (int i = 0; i < kept.alleles; ++i)
        for (int j = 0; j <= i; ++j)
            kept.at(i, j) =
                g.at(seen[static_cast<std::size_t>(i)], seen[static_cast<std::size_t>(j)]);
    return hwe_markov_chain(std::move(kept),
                            static_cast<std::uint64_t>(static_cast<std::int64_t>(seed)),
                            static_cast<std::uint64_t>(l));
}

} // namespace

std::vector<LocusSummary> summarize_loci(const std::vector<Individual>& pop, int n,
                                         const AlleleProbabilities& freq,
                                         const std::vector<std::string>& names, int seed,
                                         int threads) {
    std::vector<LocusSummary> r(static_cast<std::size_t>(std::max(0, freq.locus_count)));
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(0, n)), pop.size());
    for_blocks(static_cast<long long>(r.size()), threads, 1, [&](long long d, long long f) {
        std::vector<double> work;
        for (std::size_t l = static_cast<std::size_t>(d); l < static_cast<std::size_t>(f); ++l) {
            LocusSummary& x = r[l];
            if (l < names.size()) x.name = names[l];
            long long heterozygotes = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const int a1 = pop[i].genotype[2 * l];
                const int a2 = pop[i].genotype[2 * l + 1];
                if (a1 == -1 || a2 == -1) continue;
                ++x.typed_count;
                heterozygotes += a1 != a2;
            }
            x.hwe_p = hardy_weinberg(pop, count, l, freq.allele_values[l], seed, work);
            x.alleles = freq.allele_count[l];
            double a[7] = {}; // a[n]: sum of p^n
            for (const double p : freq.prob1[l]) {
                double power_of = p;
                for (int k = 2; k <= 6; ++k) a[k] += power_of *= p;
            }
            const double copies = freq.typed_copies[l];
            x.ho = x.typed_count > 0
                       ? static_cast<double>(heterozygotes) / static_cast<double>(x.typed_count)
                       : na;
            x.he = copies >= 2 ? copies / (copies - 1) * (1 - a[2]) : na;
            x.null_frequency =
                std::isnan(x.ho) || std::isnan(x.he) ? na : (x.he - x.ho) / (1 + x.he);
            if (x.alleles == 0) {
                // No allele seen: the locus excludes nobody.
                x.pic = na;
                continue;
            }
            x.pic = 1 - a[2] - a[2] * a[2] + a[4];
            x.ne1 = 1 - (1 - 4 * a[2] + 2 * a[2] * a[2] + 4 * a[3] - 3 * a[4]);
            x.ne2 =
                1 - (1 - 2 * a[2] + a[3] + 2 * a[4] - 3 * a[5] - 2 * a[2] * a[2] + 3 * a[2] * a[3]);
            x.nepp = 1 - (1 + 4 * a[4] - 4 * a[5] - 3 * a[6] - 8 * a[2] * a[2] + 8 * a[2] * a[3] +
                          2 * a[3] * a[3]);
        }
    });
    return r;
}

} // namespace parentage
