// The likelihood of an offspring given two parents, locus by locus, over the
// genotype classes of the run (genotypes.h).
//
// AlleleProbabilities::extended_probability multiplies, in locus order, one factor per
// locus: a sum over the allele pairs that the two parents' transmission
// vectors and the offspring's likelihood vectors weigh, taken in a fixed
// order. Each of these vectors depends only on the locus and the genotype,
// that is on its class; so the factor of a locus depends only on the classes
// of the offspring and the two parents there. Here it is computed with the
// same operations in the same order (so to the same bits), from vectors made
// once per class, and kept in a table where the locus has few classes:
// SNP panels then cost one look-up a locus. The product over loci is formed
// in the same order in extended range (Likelihood::product), so the
// likelihoods are those of extended_probability, bit for bit.
//
// The parents are of three kinds: a candidate of a class, and "unknown", the
// population frequencies (the likelihood set built from an individual with
// every allele missing).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "genotypes/allele_probabilities.h"
#include "genotypes/packed_genotypes.h"

namespace parentage {

class LikelihoodFactors {
  public:
    // `tables_of`: factors of another population with the same frequency
    // table and error rate whose tables this one may share (when both
    // number their classes by allele pairs alone, the same factor has the
    // same place in both); null: tables of its own.
    LikelihoodFactors(const AlleleProbabilities& freq, const AlleleProbabilities& unknown,
                      const GenotypeClasses& classes, double error_rate, int threads,
                      const LikelihoodFactors* tables_of = nullptr);

    // Factor at locus l of an offspring of class co with two unknown
    // parents; with one candidate of class cp (passed first, the other
    // unknown); with the mother of class cm and the father of class cf.
    // `scratch`: room for scratch_size() values, the caller's own.
    double zero(int l, int co, double* scratch) const;
    double single(int l, int co, int cp, double* scratch) const;
    double pair(int l, int co, int cm, int cf, double* scratch) const;
    std::size_t scratch_size() const { return scratch_size_; }

    // The same over every locus, for the individuals of ranks o (offspring),
    // c, m and f. `x` is room for one factor a locus and the scratch.
    Likelihood no_parent_likelihood(int o, std::vector<double>& x) const;
    Likelihood single_likelihood(int o, int c, std::vector<double>& x) const;
    Likelihood pair_likelihood(int o, int m, int f, std::vector<double>& x) const;

    // Single-parent likelihoods of many candidates of one offspring at once.
    // When every locus keeps its table of single factors, the offspring's
    // factors for every class of every locus are first laid out side by
    // side (`prepare`, one row of classes_max() a locus), then each
    // candidate's product is formed from that small table, four candidates
    // at a time.
    bool batch() const { return batch_; }
    struct SingleTable {
        std::vector<double> f;
        std::vector<double> scratch;
        bool in_range = true;  // every factor within [2^-60, 2^60]
        bool has_zero = false; // some factor is 0
    };
    void prepare(int o, SingleTable& t) const;
    void single_likelihoods(const SingleTable& t, const int* ranks, int nb, Likelihood* output,
                            std::vector<double>& x) const;
    // Only whether each likelihood is 0 (it is when a factor is): 0, or 1
    // standing for any other value.
    void zero_or_not(const SingleTable& t, const int* ranks, int nb, Likelihood* output) const;
    // Whether laying out the table pays for `nb` candidates.
    bool batch_pays(int nb) const {
        return batch_ && static_cast<long long>(nb) * classes_.locus_count() >= batch_cells_;
    }

    // Factors no table holds, formed `lanes` at a time. A request: locus,
    // offspring class and the two parents' classes (-1: unknown), as
    // single() and pair() take them, and where its factor goes.
    static constexpr int lanes = 4;
    struct Request {
        int l, co, cp, cq;
        double* out;
    };
    // Forms every request's factor exactly as compute() does, each in a
    // lane of its own: the lanes' vectors are padded with zeros to the
    // longest, so that a lane adds exact zeros past its own alleles. Stores
    // each in its table when the locus has one. `area`: room for
    // lane_area() values.
    void compute_requests(Request* requests, int count, double* area) const;
    std::size_t lane_area() const { return (4 * lanes + 4) * (scratch_size_ / 4); }
    // The factor of a request from its table (NaN when not there).
    double known(const Request& r) const;

  private:
    template <typename C>
    void products(const SingleTable& t, const int* ranks, int nb, Likelihood* output) const;

    // A table of factors filled as they are first asked for: an entry is
    // computed from the class vectors and stored; two threads asking for the
    // same entry store the same value, so a race is harmless.
    class Memo {
      public:
        Memo() = default;
        explicit Memo(std::size_t n);
        bool empty() const { return n_ == 0; }
        double read(std::size_t i) const { return v_[i].load(std::memory_order_relaxed); }
        void write(std::size_t i, double x) const { v_[i].store(x, std::memory_order_relaxed); }

      private:
        std::size_t n_ = 0;
        std::unique_ptr<std::atomic<double>[]> v_;
    };

    // The table a request's factor is kept in, and its place there (i).
    const Memo& table_of(const Request& r, std::size_t& i) const;

    // The likelihood vectors of class c at locus l: the transmission vector
    // of a parent, (l1 + l2) / 2, and the offspring's two vectors.
    void transmission(int l, int c, double* t) const;
    void vectors(int l, int c, double* o1, double* o2) const;
    // One factor, as extended_probability sums it: p is the first parent's
    // transmission vector, m the second's.
    double compute(int l, int co, const double* p, const double* m, double* scratch) const;

    const AlleleProbabilities& freq_;
    const GenotypeClasses& classes_;
    double e_;
    std::vector<std::vector<double>> unknown_; // transmission vector of unknown
    // The tables of factors, by locus; shared with the factors of another
    // population of the same numbering.
    struct Tables {
        std::vector<Memo> zero, single, pair;
    };
    std::shared_ptr<Tables> tables_;
    bool batch_ = false;
    int max_classes_ = 0;
    long long batch_cells_ = 0; // entries of a laid-out table
    std::size_t scratch_size_ = 4;
};

} // namespace parentage
