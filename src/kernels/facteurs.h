// The likelihood of an offspring given two parents, locus by locus, over the
// genotype classes of the run (genotypes.h).
//
// proba::probabilite_etendue multiplies, in locus order, one factor per
// locus: a sum over the allele pairs that the two parents' transmission
// vectors and the offspring's likelihood vectors weigh, taken in a fixed
// order. Each of these vectors depends only on the locus and the genotype,
// that is on its class; so the factor of a locus depends only on the classes
// of the offspring and the two parents there. Here it is computed with the
// same operations in the same order (so to the same bits), from vectors made
// once per class, and kept in a table where the locus has few classes:
// SNP panels then cost one look-up a locus. The product over loci is formed
// in the same order in extended range (vraisemblance::produit), so the
// likelihoods are those of probabilite_etendue, bit for bit.
//
// The parents are of three kinds: a candidate of a class, and "unknown", the
// population frequencies (the likelihood set built from an individual with
// every allele missing).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "genotypes.h"
#include "likelihood.h"

class facteurs {
  public:
    facteurs(const proba& freq, const proba& unknown, const classes_genotypes& classes,
             double error_rate, int fils);

    // Factor at locus l of an offspring of class co with two unknown
    // parents; with one candidate of class cp (passed first, the other
    // unknown); with the mother of class cm and the father of class cf.
    double zero(int l, int co) const;
    double simple(int l, int co, int cp) const;
    double paire(int l, int co, int cm, int cf) const;

    // The same over every locus, for the individuals of ranks o (offspring),
    // c, m and f. `x` is room for one factor a locus.
    vraisemblance vrais_zero(int o, std::vector<double>& x) const;
    vraisemblance vrais_simple(int o, int c, std::vector<double>& x) const;
    vraisemblance vrais_paire(int o, int m, int f, std::vector<double>& x) const;

    // Single-parent likelihoods of many candidates of one offspring at once.
    // When every locus keeps its table of single factors, the offspring's
    // factors for every class of every locus are first laid out side by
    // side (`preparer`, one row of classes_max() a locus), then each
    // candidate's product is formed from that small table, four candidates
    // at a time.
    bool en_bloc() const { return en_bloc_; }
    struct table_simple {
        std::vector<double> f;
        bool sages = true; // every factor within [2^-60, 2^60]
        bool nuls = false; // some factor is 0
    };
    void preparer(int o, table_simple& t) const;
    void vrais_simples(const table_simple& t, const int* rangs, int nb, vraisemblance* sortie,
                       std::vector<double>& x) const;
    // Only whether each likelihood is 0 (it is when a factor is): 0, or 1
    // standing for any other value.
    void nuls_ou_non(const table_simple& t, const int* rangs, int nb, vraisemblance* sortie) const;
    // Whether laying out the table pays for `nb` candidates.
    bool vaut_bloc(int nb) const {
        return en_bloc_ && static_cast<long long>(nb) * classes_.nb_loci() >= cases_bloc_;
    }

  private:
    template <typename C>
    void produits(const table_simple& t, const int* rangs, int nb, vraisemblance* sortie) const;

    // A table of factors filled as they are first asked for: an entry is
    // computed from the class vectors and stored; two threads asking for the
    // same entry store the same value, so a race is harmless.
    class memoire {
      public:
        memoire() = default;
        explicit memoire(std::size_t n);
        bool vide() const { return n_ == 0; }
        double lire(std::size_t i) const { return v_[i].load(std::memory_order_relaxed); }
        void ecrire(std::size_t i, double x) const { v_[i].store(x, std::memory_order_relaxed); }

      private:
        std::size_t n_ = 0;
        std::unique_ptr<std::atomic<double>[]> v_;
    };

    // The likelihood vectors of class c at locus l: the transmission vector
    // of a parent, (l1 + l2) / 2, and the offspring's two vectors.
    void transmission(int l, int c, double* t) const;
    void vecteurs(int l, int c, double* o1, double* o2) const;
    // One factor, as probabilite_etendue sums it: p is the first parent's
    // transmission vector, m the second's.
    double calculer(int l, int co, const double* p, const double* m) const;

    const proba& freq_;
    const classes_genotypes& classes_;
    double e_;
    std::vector<std::vector<double>> inconnu_; // transmission vector of unknown
    std::vector<memoire> zero_, simple_, paire_;
    bool en_bloc_ = false;
    int classes_max_ = 0;
    long long cases_bloc_ = 0; // entries of a laid-out table
};
