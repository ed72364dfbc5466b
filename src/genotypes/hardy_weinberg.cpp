#include "genotypes/hardy_weinberg.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace parentage {

double hwe_exact_two_alleles(long long heterozygotes, long long homozygotes_1,
                             long long homozygotes_2, std::vector<double>& work) {
    const long long rare_hom = std::min(homozygotes_1, homozygotes_2);
    const long long common_hom = std::max(homozygotes_1, homozygotes_2);
    const long long genotypes = heterozygotes + rare_hom + common_hom;
    const long long rare = 2 * rare_hom + heterozygotes; // copies of the rarer allele
    if (genotypes == 0 || rare == 0) return 1.0;
    work.assign(static_cast<std::size_t>(rare + 1), 0.0);
    // The likeliest number of heterozygotes (of the parity of `rare`), then
    // the recurrence of the probabilities downwards and upwards from it.
    long long mid = static_cast<long long>(static_cast<double>(rare) *
                                           static_cast<double>(2 * genotypes - rare) /
                                           static_cast<double>(2 * genotypes));
    if ((mid % 2) != (rare % 2)) ++mid;
    double sum = work[static_cast<std::size_t>(mid)] = 1.0;
    double homs_rare = static_cast<double>((rare - mid) / 2);
    double homs_common = static_cast<double>(genotypes - mid - (rare - mid) / 2);
    for (long long h = mid; h > 1; h -= 2) {
        const double hd = static_cast<double>(h);
        const double p = work[static_cast<std::size_t>(h)] * hd * (hd - 1.0) /
                         (4.0 * (homs_rare + 1.0) * (homs_common + 1.0));
        work[static_cast<std::size_t>(h - 2)] = p;
        sum += p;
        homs_rare += 1.0;
        homs_common += 1.0;
    }
    homs_rare = static_cast<double>((rare - mid) / 2);
    homs_common = static_cast<double>(genotypes - mid - (rare - mid) / 2);
    for (long long h = mid; h <= rare - 2; h += 2) {
        const double hd = static_cast<double>(h);
        const double p = work[static_cast<std::size_t>(h)] * 4.0 * homs_rare * homs_common /
                         ((hd + 2.0) * (hd + 1.0));
        work[static_cast<std::size_t>(h + 2)] = p;
        sum += p;
        homs_rare -= 1.0;
        homs_common -= 1.0;
    }
    // Ties with the observed table count as no likelier (up to rounding).
    const double observed = work[static_cast<std::size_t>(heterozygotes)];
    double p_value = 0;
    for (long long h = rare % 2; h <= rare; h += 2) {
        const double p = work[static_cast<std::size_t>(h)];
        if (p <= observed * (1 + 1e-9)) p_value += p;
    }
    return std::min(1.0, p_value / sum);
}

namespace {

// splitmix64: a stream of draws fixed by the seed and the stream number.
class Draws {
  public:
    Draws(std::uint64_t seed, std::uint64_t stream)
        : x_(seed * 0x9E3779B97F4A7C15ULL ^ (stream + 0x2545F4914F6CDD1DULL)) {}
    std::uint64_t next() {
        std::uint64_t z = (x_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1
    int below(int n) {
        return static_cast<int>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
    }

  private:
    std::uint64_t x_;
};

} // namespace

double hwe_markov_chain(GenotypeCounts table, std::uint64_t seed, std::uint64_t stream,
                        long long burn_in, long long steps) {
    const int k = table.alleles;
    if (k < 2 || steps <= 0) return NAN;
    Draws draws(seed, stream);
    // log of the probability of the current table over the observed one's:
    // a table's probability given the allele counts is proportional to
    // 2^H / prod n_ij!, H its heterozygotes.
    double log_ratio = 0;
    long long no_likelier = 0;
    struct Change {
        int i, j, delta;
    };
    for (long long step = 0; step < burn_in + steps; ++step) {
        // Two alleles i1 != i2 and two alleles j1 != j2; the switch moves
        // one genotype from {i1,j2} and one from {i2,j1} to {i1,j1} and
        // {i2,j2}, or back. Allele counts stay as they are.
        const int i1 = draws.below(k);
        int i2 = draws.below(k - 1);
        i2 += i2 >= i1;
        const int j1 = draws.below(k);
        int j2 = draws.below(k - 1);
        j2 += j2 >= j1;
        const int sign = (draws.next() >> 63) != 0 ? 1 : -1;
        Change changes[4] = {{i1, j1, sign}, {i2, j2, sign}, {i1, j2, -sign}, {i2, j1, -sign}};
        // The same genotype named twice takes both changes.
        int count = 0;
        Change merged[4];
        for (const Change& c : changes) {
            const auto same = [&](const Change& m) {
                return (m.i == c.i && m.j == c.j) || (m.i == c.j && m.j == c.i);
            };
            Change* m = std::find_if(merged, merged + count, same);
            if (m == merged + count)
                merged[count++] = c;
            else
                m->delta += c.delta;
        }
        double ratio = 1;
        bool possible = true;
        for (int c = 0; c < count && possible; ++c) {
            const Change& m = merged[c];
            if (m.delta == 0) continue;
            const double n = static_cast<double>(table.at(m.i, m.j));
            if (n + m.delta < 0) {
                possible = false;
                break;
            }
            const bool heterozygote = m.i != m.j;
            for (int d = 0; d < m.delta; ++d) ratio *= (heterozygote ? 2.0 : 1.0) / (n + d + 1);
            for (int d = 0; d < -m.delta; ++d) ratio *= (n - d) / (heterozygote ? 2.0 : 1.0);
        }
        if (possible && (ratio >= 1 || static_cast<double>(draws.next() >> 11) * 0x1p-53 < ratio)) {
            for (int c = 0; c < count; ++c) table.at(merged[c].i, merged[c].j) += merged[c].delta;
            log_ratio += std::log(ratio);
        }
        if (step >= burn_in && log_ratio <= 1e-7) ++no_likelier;
    }
    return static_cast<double>(no_likelier) / static_cast<double>(steps);
}

} // namespace parentage
