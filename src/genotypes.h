// The genotypes of a run in the compact forms that the search kernels read:
// built once from the loaded population, then only read, by every thread.
//
// Individuals are stored by rank: the order in which the searches scan
// candidates (see search/context.h), so that the candidates that a date test
// lets through lie side by side in memory. `rang(i)` is the rank of the
// individual at population position i, `indice(r)` the way back.
//
// Loci come in three kinds, each laid out for the tests it takes:
//  - biallelic loci (at most two alleles in the population): bit planes, 64
//    loci a word. homA / homB: both alleles typed and homozygous for the
//    locus's first / second allele; porteA / porteB: carries that allele;
//    plein: both alleles typed. The loci go into the words by decreasing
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

#include "population.h"

class genotypes {
  public:
    // `ordre[r]` is the population position of the individual of rank r;
    // `n` = ordre.size() individuals, typed at `nb_loci` loci each.
    genotypes(const std::vector<individu>& pop, const std::vector<int>& ordre, int nb_loci,
              int fils);

    int effectif() const { return n_; }
    int rang(int i) const { return rang_[static_cast<std::size_t>(i)]; }
    int indice(int r) const { return ordre_[static_cast<std::size_t>(r)]; }

    // ---- biallelic loci ----
    int mots() const { return mots_; } // words of each plane
    // homA and homB of word m of rank r.
    struct homozygotes {
        std::uint64_t a, b;
    };
    homozygotes homs(int r, int m) const {
        if (m == 0) return {plan(0)[r], plan(1)[r]};
        const std::uint64_t* h = reste(r) + 2 * (m - 1);
        return {h[0], h[1]};
    }
    // homA and homB of the words 1 .. mots() - 1, word by word.
    const std::uint64_t* reste(int r) const {
        return reste_.data() + 2 * static_cast<std::size_t>(mots_ > 0 ? mots_ - 1 : 0) *
                                   static_cast<std::size_t>(r);
    }
    // The homozygote planes of the first mots_plans words across the ranks,
    // for scans over runs of candidates: plan(2m) and plan(2m + 1) are homA
    // and homB of word m (zero where there is no word m), indexed by rank.
    static constexpr std::size_t mots_plans = 3;
    const std::uint64_t* plan(int k) const {
        return plans_.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n_);
    }
    // porteA, porteB and plein, word by word.
    const std::uint64_t* porte(int r) const {
        return porte_.data() + 3 * static_cast<std::size_t>(mots_) * static_cast<std::size_t>(r);
    }

    // ---- multi-allelic loci (sets of allele bits) ----
    int nb_ensembles() const { return nb_ens_; }
    int largeur() const { return largeur_; } // bytes of one set: 1, 2, 4 or 8
    template <typename T> const T* ensembles(int r) const;

    // ---- value loci: the multi-allelic loci (in the order of their sets),
    // then the wider ones ----
    int nb_valeurs() const { return nb_val_; }
    // The two alleles (-1 missing) of each value locus, locus by locus.
    const int* valeurs(int r) const {
        return valeurs_.data() +
               2 * static_cast<std::size_t>(nb_val_) * static_cast<std::size_t>(r);
    }
    // Words of the pair-test planes: the biallelic words, then one bit per
    // value locus.
    int mots_paire() const { return mots_ + (nb_val_ + 63) / 64; }

  private:
    template <typename T>
    void remplir_ensembles(std::vector<T>& v, const std::vector<individu>& pop,
                           const std::vector<std::vector<int>>& listes, int fils);

    int n_ = 0;
    int mots_ = 0;
    int nb_ens_ = 0;
    int largeur_ = 1;
    int nb_val_ = 0;
    std::vector<int> ordre_, rang_;
    std::vector<int> loci_bi_;  // original locus of each biallelic bit
    std::vector<int> loci_val_; // original locus of each value locus
    std::vector<std::uint64_t> reste_, porte_, plans_;
    std::vector<std::uint8_t> ens8_;
    std::vector<std::uint16_t> ens16_;
    std::vector<std::uint32_t> ens32_;
    std::vector<std::uint64_t> ens64_;
    std::vector<int> valeurs_;
};

template <> inline const std::uint8_t* genotypes::ensembles<std::uint8_t>(int r) const {
    return ens8_.data() + static_cast<std::size_t>(nb_ens_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint16_t* genotypes::ensembles<std::uint16_t>(int r) const {
    return ens16_.data() + static_cast<std::size_t>(nb_ens_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint32_t* genotypes::ensembles<std::uint32_t>(int r) const {
    return ens32_.data() + static_cast<std::size_t>(nb_ens_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint64_t* genotypes::ensembles<std::uint64_t>(int r) const {
    return ens64_.data() + static_cast<std::size_t>(nb_ens_) * static_cast<std::size_t>(r);
}

class proba;

// Genotype classes for the likelihoods. At each locus every unordered
// genotype met in the population (a missing allele counted as one more
// allele) has a number, its class; a genotype's likelihood vectors, and so
// every per-locus likelihood factor, depend only on the classes involved
// (the factors are symmetric in the two alleles of each individual). Each
// individual's classes are stored by rank, locus by locus in locus order,
// in 1, 2 or 4 bytes as the locus with the most classes needs.
class classes_genotypes {
  public:
    classes_genotypes(const std::vector<individu>& pop, const std::vector<int>& ordre,
                      const proba& freq, int fils);

    int nb_loci() const { return nb_loci_; }
    int nb_classes(int l) const {
        return static_cast<int>(premier_[static_cast<std::size_t>(l)].size());
    }
    // The allele positions (in the frequency table's list) of class c at
    // locus l, the first no greater than the second; -1 for a missing one.
    int allele1(int l, int c) const {
        return premier_[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)];
    }
    int allele2(int l, int c) const {
        return second_[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)];
    }
    int largeur() const { return largeur_; }
    template <typename C> const C* ligne(int r) const;
    int classe(int r, int l) const {
        const std::size_t i = static_cast<std::size_t>(nb_loci_) * static_cast<std::size_t>(r) +
                              static_cast<std::size_t>(l);
        if (largeur_ == 1) return c8_[i];
        if (largeur_ == 2) return c16_[i];
        return static_cast<int>(c32_[i]);
    }

  private:
    int nb_loci_ = 0;
    int largeur_ = 1;
    std::vector<std::vector<int>> premier_, second_;
    std::vector<std::uint8_t> c8_;
    std::vector<std::uint16_t> c16_;
    std::vector<std::uint32_t> c32_;
};

template <> inline const std::uint8_t* classes_genotypes::ligne<std::uint8_t>(int r) const {
    return c8_.data() + static_cast<std::size_t>(nb_loci_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint16_t* classes_genotypes::ligne<std::uint16_t>(int r) const {
    return c16_.data() + static_cast<std::size_t>(nb_loci_) * static_cast<std::size_t>(r);
}
template <> inline const std::uint32_t* classes_genotypes::ligne<std::uint32_t>(int r) const {
    return c32_.data() + static_cast<std::size_t>(nb_loci_) * static_cast<std::size_t>(r);
}
