// Genetic compatibility of an offspring with candidate parents, on the
// genotypes as loaded (two alleles per locus, -1 missing), over the first
// `loci` loci. These are the tests as the searches define them; the packed
// kernels (packed.h) give the same counts, far faster.
#pragma once

#include <cstdint>
#include <vector>

#include "input/individual.h"
#include "kernels/dates.h"

namespace parentage {

// The loci at which the offspring and the candidate share no allele (loci
// with a missing allele skipped), counting stopped once past
// `max_incompatible`.
int exclusion(const Individual& offspring, const Individual& candidate, int loci,
              int max_incompatible);
// The same on two rows of alleles (two a locus, -1 missing).
int exclusion(const int* offspring, const int* candidate, int loci, int max_incompatible);
// The pair count of the offspring with a candidate mother and father: 2 at a
// locus where neither parent can give either allele, 1 where the two alleles
// cannot come one from each; counting stopped once past `max_incompatible`.
int pair_exclusion(const Individual& offspring, const Individual& mother, const Individual& father,
                   int loci, int max_incompatible);
// The alleles the offspring shares with the candidate, summed over loci.
int shared_alleles(const Individual& offspring, const Individual& candidate, int loci);

// exclusion() of every offspring with every candidate of a
// population, on a copy of the genotypes laid out for that scan. Per locus,
// an individual's alleles are a set of bits (every bit for a genotype with a
// missing allele, which then never counts), so "no allele shared" is one
// AND over one contiguous block; the sets are as narrow as the locus with
// the most alleles allows (one byte for SNPs). A population with a locus of
// more than 64 alleles keeps the allele values themselves.
class Exclusions {
  public:
    Exclusions(const std::vector<Individual>& pop, int loci, int max_incompatible);
    // exclusion(pop[i], pop[j], loci, max_incompatible) of the table.
    int operator()(int i, int j) const {
        if (!b8_.empty()) return by_bits(b8_.data(), i, j);
        if (!b16_.empty()) return by_bits(b16_.data(), i, j);
        if (!b32_.empty()) return by_bits(b32_.data(), i, j);
        if (!b64_.empty()) return by_bits(b64_.data(), i, j);
        return by_alleles(i, j);
    }

  private:
    template <typename T> int by_bits(const T* bits, int i, int j) const {
        if (max_incomp_ < 0) return 0;
        const T* o = bits + static_cast<std::size_t>(locus_count_) * static_cast<std::size_t>(i);
        const T* c = bits + static_cast<std::size_t>(locus_count_) * static_cast<std::size_t>(j);
        // Counting stops once past max_incomp, one locus adding at most 1:
        // the result is the full count capped at max_incomp + 1, so blocks
        // of loci can be counted before each test.
        int count = 0;
        int k = 0;
        for (; k + 8 <= locus_count_; k += 8) {
            int block = 0;
            for (int u = 0; u < 8; ++u) block += (o[k + u] & c[k + u]) == 0;
            count += block;
            if (count > max_incomp_) return max_incomp_ + 1;
        }
        for (; k < locus_count_; ++k) count += (o[k] & c[k]) == 0;
        return count > max_incomp_ ? max_incomp_ + 1 : count;
    }
    int by_alleles(int i, int j) const;
    template <typename T>
    void fill(std::vector<T>& bits, const std::vector<Individual>& pop,
              const std::vector<std::vector<int>>& alleles);

    int locus_count_;
    int max_incomp_;
    std::vector<std::uint8_t> b8_;
    std::vector<std::uint16_t> b16_;
    std::vector<std::uint32_t> b32_;
    std::vector<std::uint64_t> b64_;
    std::vector<int> alleles_;
};

} // namespace parentage
