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
#include <mutex>
#include <ostream>
#include <utility>

#include "common/parallel.h"
#include "genotypes/hardy_weinberg.h"

namespace parentage {

namespace {
constexpr double na = std::numeric_limits<double>::quiet_NaN();

// The genotypes of one locus: the individuals typed at both alleles, the
// heterozygotes among them, and the count of each genotype by the positions
// of its alleles in the frequency table's list of the locus's alleles.
struct LocusCounts {
    long long typed = 0, heterozygotes = 0;
    std::vector<std::pair<int, int>> index; // allele value, position in the list, by value
    GenotypeCounts genotypes;

    explicit LocusCounts(const std::vector<int>& values) {
        for (std::size_t k = 0; k < values.size(); ++k)
            index.emplace_back(values[k], static_cast<int>(k));
        std::sort(index.begin(), index.end());
        genotypes.alleles = static_cast<int>(values.size());
        genotypes.counts.assign(values.size() * (values.size() + 1) / 2, 0);
    }
    int position(int v) const {
        return std::lower_bound(index.begin(), index.end(), std::pair<int, int>{v, -1})->second;
    }
    void add(int a1, int a2) {
        if (a1 == -1 || a2 == -1) return;
        ++typed;
        heterozygotes += a1 != a2;
        ++genotypes.at(position(a1), position(a2));
    }
    void add(const LocusCounts& b) {
        typed += b.typed;
        heterozygotes += b.heterozygotes;
        for (std::size_t k = 0; k < genotypes.counts.size(); ++k)
            genotypes.counts[k] += b.genotypes.counts[k];
    }
};

// The Hardy-Weinberg test of locus l from the genotypes of its typed
// individuals.
double hardy_weinberg(GenotypeCounts& g, std::size_t l, int seed, std::vector<double>& work) {
    // The alleles seen in the typed individuals.
    std::vector<long long> copies(static_cast<std::size_t>(g.alleles), 0);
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

// The loci cut into groups whose genotype counts a few megabytes hold, one
// locus at least (every SNP of a panel in one group; loci of many alleles
// in several): each group is counted in one pass over the individuals.
// Returns the first locus of every group, then the locus count.
std::vector<std::size_t> locus_groups(const AlleleProbabilities& freq, std::size_t loci) {
    constexpr std::size_t most_counts = std::size_t{1} << 19;
    std::vector<std::size_t> starts{0};
    std::size_t counts = 0;
    for (std::size_t l = 0; l < loci; ++l) {
        const std::size_t k = freq.allele_values[l].size();
        const std::size_t c = k * (k + 1) / 2 + 2;
        if (l > starts.back() && counts + c > most_counts) {
            starts.push_back(l);
            counts = 0;
        }
        counts += c;
    }
    starts.push_back(loci);
    return starts;
}

} // namespace

std::vector<LocusSummary> summarize_loci(const std::vector<Individual>& pop, int n,
                                         const AlleleProbabilities& freq,
                                         const std::vector<std::string>& names, int seed,
                                         int threads) {
    std::vector<LocusSummary> r(static_cast<std::size_t>(std::max(0, freq.locus_count)));
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(0, n)), pop.size());
    // The genotypes are counted a block of individuals at a time, each
    // genotype read along its alleles, and the blocks' counts added up;
    // then the loci are summed up one by one.
    const std::vector<std::size_t> groups = locus_groups(freq, r.size());
    const long long individuals = static_cast<long long>(count);
    const long long block = std::max(1024LL, individuals / (4LL * std::max(1, threads)) + 1);
    for (std::size_t group = 0; group + 1 < groups.size(); ++group) {
        const std::size_t d = groups[group], f = groups[group + 1];
        const auto counts_of_group = [&] {
            std::vector<LocusCounts> c;
            c.reserve(f - d);
            for (std::size_t l = d; l < f; ++l) c.emplace_back(freq.allele_values[l]);
            return c;
        };
        std::vector<LocusCounts> counted = counts_of_group();
        std::mutex adding;
        for_blocks(individuals, threads, block, [&](long long begin, long long end) {
            std::vector<LocusCounts> mine = counts_of_group();
            for (long long i = begin; i < end; ++i) {
                const auto& g = pop[static_cast<std::size_t>(i)].genotype;
                for (std::size_t l = d; l < f; ++l) mine[l - d].add(g[2 * l], g[2 * l + 1]);
            }
            const std::lock_guard<std::mutex> hold(adding);
            for (std::size_t l = d; l < f; ++l) counted[l - d].add(mine[l - d]);
        });
        for_blocks(static_cast<long long>(f - d), threads, 1, [&](long long ld, long long lf) {
            std::vector<double> work;
            for (std::size_t l = d + static_cast<std::size_t>(ld);
                 l < d + static_cast<std::size_t>(lf); ++l) {
                LocusSummary& x = r[l];
                LocusCounts& c = counted[l - d];
                if (l < names.size()) x.name = names[l];
                x.typed_count = c.typed;
                const long long heterozygotes = c.heterozygotes;
                x.hwe_p = hardy_weinberg(c.genotypes, l, seed, work);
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
                x.ne2 = 1 - (1 - 2 * a[2] + a[3] + 2 * a[4] - 3 * a[5] - 2 * a[2] * a[2] +
                             3 * a[2] * a[3]);
                x.nepp = 1 - (1 + 4 * a[4] - 4 * a[5] - 3 * a[6] - 8 * a[2] * a[2] +
                              8 * a[2] * a[3] + 2 * a[3] * a[3]);
            }
        });
    }
    return r;
}

} // namespace parentage
