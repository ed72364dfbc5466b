// The genotypes of a run in the compact forms that the search kernels read:
// built once from the loaded population, then only read, by every thread.
//
// Individuals are stored by rank: the order in which the searches scan
// candidates (see search/context.h), so that the candidates that a date test
// lets through lie side by side in memory. `rank(i)` is the rank of the
// individual at population position i, `position_of(r)` the way back.
//
// Loci come in three kinds, each laid out for the tests it takes:
//  - biallelic loci (at most two alleles in the population): bit planes, 64
//    loci a word. homA / homB: both alleles typed and homozygous for the
//    locus's first / second allele; carriesA / carriesB: carries that allele;
//    typed: both alleles typed. The loci go into the words by decreasing
//    chance of an exclusion between two individuals of the population, so
//    that an unrelated candidate is mostly rejected on the first word, which
//    is stored apart, every individual's side by side.
//  - multi-allelic loci of at most 64 alleles: per individual one set of
//    allele bits per locus (every bit when an allele is missing, so that the
//    locus never counts), in the narrowest unsigned type that holds them all,
//    by decreasing heterozygosity.
//  - wider loci: their allele values alone.
// Multi-allelic and wider loci ("value loci") also keep the two allele
// values of every individual, for the pair test and the shared alleles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "population/population.h"

namespace parentage {

class AlleleProbabilities;

class PackedGenotypes {
  public:
    // `order[r]` is the population position of the individual of rank r;
    // `n` = order.size() individuals, typed at `locus_count` loci each.
    // `slices`: whether to build the slices (below), which only the
    // AVX-512 scan reads.
    PackedGenotypes(const std::vector<Individual>& pop, const std::vector<int>& order,
                    int locus_count, int threads, bool slices = true);
    // A population made of individuals of `base`'s population and new ones,
    // laid out as `base` (the same loci in the same words and sets): the
    // rows of base's individuals are copied, the others packed from their
    // genotypes. `from[i]`: the position in base's population of the
    // individual at position i, or -1 for a new one. The new ones' alleles
    // must be in base's lists (holds()).
    PackedGenotypes(const PackedGenotypes& base, const std::vector<Individual>& pop,
                    const std::vector<int>& order, const std::vector<int>& from, int threads);
    // Whether every allele of `freq` is in the lists of alleles this layout
    // was made from: then any genotype of them packs into it.
    bool holds(const AlleleProbabilities& freq) const;

    int individual_count() const { return n_; }
    int rank(int i) const { return rank_[static_cast<std::size_t>(i)]; }
    int position_of(int r) const { return order_[static_cast<std::size_t>(r)]; }

    // ---- biallelic loci ----
    int words() const { return words_; } // words of each plane
    // homA and homB of word m of rank r.
    struct Homozygotes {
        std::uint64_t a, b;
    };
    Homozygotes homs(int r, int m) const {
        if (m == 0) return {plane(0)[r], plane(1)[r]};
        const std::uint64_t* h = rest(r) + 2 * (m - 1);
        return {h[0], h[1]};
    }
    // homA and homB of the words 1 .. words() - 1, word by word.
    const std::uint64_t* rest(int r) const {
        return rest_.data() + 2 * static_cast<std::size_t>(words_ > 0 ? words_ - 1 : 0) *
                                  static_cast<std::size_t>(r);
    }
    // The homozygote planes of the first plane_words words across the ranks,
    // for scans over runs of candidates: plane(2m) and plane(2m + 1) are homA
    // and homB of word m (zero where there is no word m), indexed by rank.
    static constexpr std::size_t plane_words = 3;
    const std::uint64_t* plane(int k) const {
        return planes_.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n_);
    }
    // The same homozygote bits turned the other way, for scans that add
    // one locus at a time over many candidates: the ranks in tiles of
    // slice_ranks, and in each tile, for each locus b of the first
    // slice_words words (slice_loci() loci), a 512-bit vector of homA at b
    // (vector 2b) and of homB at b (vector 2b + 1) over the tile's ranks
    // (bit r % 64 of word r / 64 % 8), then one vector of zeros (vector
    // 2 * slice_loci()). No slices when there are no biallelic loci, or
    // when the constructor was told not to build them.
    static constexpr int slice_ranks = 512;
    static constexpr std::size_t slice_words = plane_words + 1;
    int slice_loci() const { return slice_loci_; }
    int slice_vectors() const { return 2 * slice_loci_ + 1; }
    const std::uint64_t* tile(int t) const {
        return slices_.data() + slices_start_ +
               static_cast<std::size_t>(t) * static_cast<std::size_t>(slice_vectors()) * 8;
    }
    // carriesA, carriesB and typed, word by word.
    const std::uint64_t* carries(int r) const {
        return carries_.data() + 3 * static_cast<std::size_t>(words_) * static_cast<std::size_t>(r);
    }

    // ---- multi-allelic loci (sets of allele bits) ----
    int set_count() const { return set_count_; }
    // Bytes a class: 1, 2 or 4; 0 for half a byte (read through nibbles()).
    int width() const { return width_; } // bytes of one set: 1, 2, 4 or 8
    template <typename T> const T* sets(int r) const;

    // ---- value loci: the multi-allelic loci (in the order of their sets),
    // then the wider ones ----
    int value_count() const { return value_count_; }
    // The two alleles (-1 missing) of each value locus, locus by locus.
    const int* values(int r) const {
        return values_.data() +
               2 * static_cast<std::size_t>(value_count_) * static_cast<std::size_t>(r);
    }
    // Words of the pair-test planes: the biallelic words, then one bit per
    // value locus.
    int pair_words() const { return words_ + (value_count_ + 63) / 64; }

  private:
    // Packs every rank r for which read(r, buffer) gives its alleles (null:
    // none, the row is left as it is).
    template <typename Read> void pack(Read read, int threads);
    // The tables for n_ ranks of the layout, empty.
    void allocate();
    // The slices of the rows as they are (none unless `slices`).
    void build_slices(bool slices, int threads);

    int n_ = 0;
    int words_ = 0;
    int set_count_ = 0;
    int width_ = 1;
    int value_count_ = 0;
    int slice_loci_ = 0;
    std::size_t slices_start_ = 0; // words before the first tile, for 64-byte alignment
    std::vector<int> order_, rank_;
    std::vector<int> loci_bi_;    // original locus of each biallelic bit
    std::vector<int> value_loci_; // original locus of each value locus
    // The alleles the layout was made from, in order of first appearance:
    // of each biallelic bit's locus (at most two), of each set's locus.
    std::vector<std::vector<int>> bit_alleles_, set_alleles_;
    std::vector<std::uint64_t> rest_, carries_, planes_, slices_;
    std::vector<std::uint8_t> sets8_;
    std::vector<std::uint16_t> sets16_;
    std::vector<std::uint32_t> sets32_;
    std::vector<std::uint64_t> sets64_;
    std::vector<int> values_;
};

template <> inline const std::uint8_t* PackedGenotypes::sets<std::uint8_t>(int r) const {
    return sets8_.data() + static_cast<std::size_t>(set_count_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint16_t* PackedGenotypes::sets<std::uint16_t>(int r) const {
    return sets16_.data() + static_cast<std::size_t>(set_count_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint32_t* PackedGenotypes::sets<std::uint32_t>(int r) const {
    return sets32_.data() + static_cast<std::size_t>(set_count_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint64_t* PackedGenotypes::sets<std::uint64_t>(int r) const {
    return sets64_.data() + static_cast<std::size_t>(set_count_) * static_cast<std::size_t>(r);
}

// Genotype classes for the likelihoods. At each locus every unordered
// genotype met in the population (a missing allele counted as one more
// allele) has a number, its class; a genotype's likelihood vectors, and so
// every per-locus likelihood factor, depend only on the classes involved
// (the factors are symmetric in the two alleles of each individual). Each
// individual's classes are stored by rank, locus by locus in locus order,
// in half a byte (at most 16 classes a locus, as SNPs have), 1, 2 or 4
// bytes as the locus with the most classes needs.
class GenotypeClasses {
  public:
    GenotypeClasses(const std::vector<Individual>& pop, const std::vector<int>& order,
                    const AlleleProbabilities& freq, int threads);
    // A population made of individuals of `base`'s and new ones, as for
    // PackedGenotypes: by rank, `base_rank[r]` is the rank in `base` of the
    // individual of rank r, or -1 for a new one. `base` must number its
    // classes by allele pairs (then its numbering is every population's).
    GenotypeClasses(const GenotypeClasses& base, const std::vector<Individual>& pop,
                    const std::vector<int>& order, const std::vector<int>& base_rank,
                    const AlleleProbabilities& freq, int threads);

    int locus_count() const { return locus_count_; }
    int class_count(int l) const {
        return static_cast<int>(first_[static_cast<std::size_t>(l)].size());
    }
    // The allele positions (in the frequency table's list) of class c at
    // locus l, the first no greater than the second; -1 for a missing one.
    int allele1(int l, int c) const {
        return first_[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)];
    }
    int allele2(int l, int c) const {
        return second_[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)];
    }
    // Bytes a class: 1, 2 or 4; 0 for half a byte (read through nibbles()).
    int width() const { return width_; }
    // Whether every locus numbers its classes by the pair of allele
    // positions alone (then two populations with the same frequency table
    // number them alike), not by first appearance.
    bool by_allele_pairs() const { return by_allele_pairs_; }
    template <typename C> const C* line(int r) const;
    // The classes of rank r at half a byte each: line[l] is locus l's.
    struct Nibbles {
        const std::uint8_t* p;
        int operator[](int l) const { return (p[l >> 1] >> ((l & 1) * 4)) & 15; }
    };
    Nibbles nibbles(int r) const {
        return {c4_.data() + half_line() * static_cast<std::size_t>(r)};
    }
    int class_of(int r, int l) const {
        if (width_ == 0) return nibbles(r)[l];
        const std::size_t i = static_cast<std::size_t>(locus_count_) * static_cast<std::size_t>(r) +
                              static_cast<std::size_t>(l);
        if (width_ == 1) return c8_[i];
        if (width_ == 2) return c16_[i];
        return static_cast<int>(c32_[i]);
    }

  private:
    std::size_t half_line() const { return (static_cast<std::size_t>(locus_count_) + 1) / 2; }

    int locus_count_ = 0;
    int width_ = 1;
    bool by_allele_pairs_ = true;
    std::vector<std::vector<int>> first_, second_;
    std::vector<std::uint8_t> c4_; // two classes a byte, the first in the low half
    std::vector<std::uint8_t> c8_;
    std::vector<std::uint16_t> c16_;
    std::vector<std::uint32_t> c32_;
};

template <> inline const std::uint8_t* GenotypeClasses::line<std::uint8_t>(int r) const {
    return c8_.data() + static_cast<std::size_t>(locus_count_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint16_t* GenotypeClasses::line<std::uint16_t>(int r) const {
    return c16_.data() + static_cast<std::size_t>(locus_count_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint32_t* GenotypeClasses::line<std::uint32_t>(int r) const {
    return c32_.data() + static_cast<std::size_t>(locus_count_) * static_cast<std::size_t>(r);
}

} // namespace parentage
