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
//     r = (He - Ho) / (1 + He), negative when heterozygotes are in excess.
#include "genotypes/marker_summary.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>

namespace parentage {

namespace {
constexpr double na = std::numeric_limits<double>::quiet_NaN();

} // namespace

std::vector<LocusSummary> summarize_loci(const std::vector<Individual>& pop, int n,
                                         const AlleleProbabilities& freq) {
    std::vector<LocusSummary> r(static_cast<std::size_t>(std::max(0, freq.locus_count)));
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(0, n)), pop.size());
    for (std::size_t l = 0; l < r.size(); ++l) {
        LocusSummary& x = r[l];
        long long heterozygotes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int a1 = pop[i].genotype[2 * l];
            const int a2 = pop[i].genotype[2 * l + 1];
            if (a1 == -1 || a2 == -1) continue;
            ++x.typed_count;
            heterozygotes += a1 != a2;
        }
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
        x.null_frequency = std::isnan(x.ho) || std::isnan(x.he) ? na : (x.he - x.ho) / (1 + x.he);
        if (x.alleles == 0) {
            // No allele seen: the locus excludes nobody.
            x.pic = na;
            continue;
        }
        x.pic = 1 - a[2] - a[2] * a[2] + a[4];
        x.ne1 = 1 - (1 - 4 * a[2] + 2 * a[2] * a[2] + 4 * a[3] - 3 * a[4]);
        x.ne2 = 1 - (1 - 2 * a[2] + a[3] + 2 * a[4] - 3 * a[5] - 2 * a[2] * a[2] + 3 * a[2] * a[3]);
        x.nepp = 1 - (1 + 4 * a[4] - 4 * a[5] - 3 * a[6] - 8 * a[2] * a[2] + 8 * a[2] * a[3] +
                      2 * a[3] * a[3]);
    }
    return r;
}

} // namespace parentage
