// Tests of Hardy-Weinberg proportions at one locus, from the genotypes of
// the individuals typed at both alleles. The first check of a new panel:
// a heterozygote deficit points at null alleles or allele dropout, an
// excess at scoring errors or a merged pair of loci.
#pragma once

#include <cstdint>
#include <vector>

namespace parentage {

// The exact test of a locus with two alleles (Wigginton, Cutler & Abecasis
// 2005, Am. J. Hum. Genet. 76:887): given the allele counts, the
// probability of each possible number of heterozygotes, and the p-value the
// sum of those no likelier than the one observed. `work` is scratch space,
// reused between calls.
double hwe_exact_two_alleles(long long heterozygotes, long long homozygotes_1,
                             long long homozygotes_2, std::vector<double>& work);

// The genotypes of a locus with k alleles: counts[i * (i + 1) / 2 + j] for
// the genotype of alleles i >= j (0-based).
struct GenotypeCounts {
    int alleles = 0;
    std::vector<long long> counts;
    long long& at(int i, int j) {
        if (i < j) std::swap(i, j);
        return counts[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 +
                      static_cast<std::size_t>(j)];
    }
};

// The exact test of a locus with more alleles, estimated by the Markov
// chain of Guo & Thompson (1992, Biometrics 48:361) over the genotype
// tables with the observed allele counts: `burn_in` steps, then the share
// of `steps` steps at tables no likelier than the observed one. The chain
// is fixed by `seed` and `stream` (the run's seed and the locus), so the
// p-value is the same on any number of threads.
double hwe_markov_chain(GenotypeCounts observed, std::uint64_t seed, std::uint64_t stream,
                        long long burn_in = 10000, long long steps = 100000);

} // namespace parentage
