// Genetic compatibility of an offspring with candidate parents. The tests on
// one offspring are members of individu (declared in population.h) and
// defined in exclusion.cpp, beside the date test:
//
//   int individu::test_date(const individu& ind, char sex) const;
//   int individu::exclusion(const individu& ind) const;
//   int individu::exclusion2(const individu& mere, const individu& pere) const;
//   int individu::genes_communs(const individu& ind) const;
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/dates.h"
#include "population/population.h"

namespace parentage {

// individu::exclusion of every offspring with every candidate of a
// population, on a copy of the genotypes laid out for that scan. Per locus,
// an individual's alleles are a set of bits (every bit for a genotype with a
// missing allele, which then never counts), so "no allele shared" is one
// AND over one contiguous block; the sets are as narrow as the locus with
// the most alleles allows (one byte for SNPs). A population with a locus of
// more than 64 alleles keeps the allele values themselves.
class Exclusions {
  public:
    explicit Exclusions(const std::vector<Individual>& pop);
    // pop[i].exclusion(pop[j]), with max_incomp and nb_loci as they were
    // when the table was made.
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
