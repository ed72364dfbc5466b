// How a candidate parent and an offspring are related, on their genotypes:
// the likelihood of the pair under four relationships, each given by the
// probabilities that the two share 0, 1 or 2 alleles identical by descent
// (k0, k1, k2):
//
//   parent-offspring   0, 1, 0
//   full siblings      1/4, 1/2, 1/4
//   second degree      1/2, 1/2, 0 (half-sibling, grandparent, aunt or uncle)
//   unrelated          1, 0, 0
//
// With the error model of the likelihood search, an allele observed as a
// stands for a true allele j with weight e f_j + (1 - e) [j = a]; a missing
// allele is uninformative (weight f_j). At one locus, with S(x, y) the
// likelihood of the offspring's observed genotype when one of its alleles
// is drawn from x and the other from y,
//
//   unrelated U = S(f, f),  one allele shared I1 = S((p1 + p2) / 2, f),
//   both shared I2 = S(p1, p2)
//
// (p1, p2 the weights of the candidate's two alleles) and a relationship's
// likelihood is k0 U + k1 I1 + k2 I2. Each weight is a multiple of f plus a
// multiple of one allele's indicator, so S is a handful of products of
// frequencies and of the locus's power sums: O(1) a locus, nothing
// allocated.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include <parentage/results.h>

#include "genotypes/allele_probabilities.h"
#include "genotypes/packed_genotypes.h"

namespace parentage {

// The name written in the results: parent, full_sibling, second_degree,
// unrelated.
const char* relationship_name(Relationship p);

class RelationshipCheck {
  public:
    // The frequency table of the run and its error rate.
    RelationshipCheck(const AlleleProbabilities& freq, double error_rate);

    int locus_count() const { return static_cast<int>(loci_.size()); }

    // At locus l, the offspring's alleles o1, o2 and the candidate's p1, p2
    // (positions in the frequency table's list, -1 missing): the
    // likelihoods of the four relationships, in the order of `Relationship`.
    std::array<double, 4> locus(int l, int o1, int o2, int p1, int p2) const;
    // At locus l, the trio: the offspring o with the parent (q1, q2) and the
    // other parent (m1, m2): [0] both true parents, [1] the parent (q)
    // replaced by a second-degree relative of the offspring (one of its
    // alleles identical by descent with the offspring's with probability 1/2).
    std::array<double, 2> trio(int l, int o1, int o2, int m1, int m2, int q1, int q2) const;

    // For an offspring o with a mother m and a father q, at once (the terms
    // they share computed once): the four relationships of each parent to
    // the offspring, and the trio with each in turn replaced by a
    // second-degree relative (as `trio` with that parent as q).
    struct TrioChecks {
        std::array<double, 4> mother, father;
        std::array<double, 2> mother_trio, father_trio;
    };
    TrioChecks pair(int l, int o1, int o2, int m1, int m2, int q1, int q2) const;
    TrioChecks pair_classes(int l, int co, int cm, int cq) const;

    // The same by genotype classes (genotypes.h): from tables made once for
    // the loci of few classes (SNP panels then cost a look-up a locus), else
    // computed.
    void tabulate(const GenotypeClasses& c);
    std::array<double, 4> locus_classes(int l, int co, int cp) const {
        const table& t = tables_[static_cast<std::size_t>(l)];
        const std::size_t i = static_cast<std::size_t>(co) * t.nc + static_cast<std::size_t>(cp);
        if (!t.single.empty()) {
            const double* x = t.single.data() + 4 * i;
            return {x[0], x[1], x[2], x[3]};
        }
        // Kept out of line, so that the look-up above is inlined where it
        // is called at any optimization level.
        return untabulated_classes(l, co, cp);
    }
    std::array<double, 2> trio_classes(int l, int co, int cm, int cq) const {
        const table& t = tables_[static_cast<std::size_t>(l)];
        if (!t.trio.empty()) {
            const double* x =
                t.trio.data() +
                2 * ((static_cast<std::size_t>(co) * t.nc + static_cast<std::size_t>(cm)) * t.nc +
                     static_cast<std::size_t>(cq));
            return {x[0], x[1]};
        }
        return trio(l, c_->allele1(l, co), c_->allele2(l, co), c_->allele1(l, cm),
                    c_->allele2(l, cm), c_->allele1(l, cq), c_->allele2(l, cq));
    }

  private:
    // locus_classes for a locus not tabulated: remembered, or computed.
    std::array<double, 4> untabulated_classes(int l, int co, int cp) const;

    struct table {
        std::size_t nc = 0;
        std::vector<double> single, trio; // empty: not tabulated
        // Pairs of classes of a locus too wide to tabulate at once but not
        // too wide to keep: filled as they are asked for (NaN: not yet).
        std::unique_ptr<std::atomic<double>[]> memo;
    };
    // a f + b [j = k]; k = -1: a f alone.
    struct weights {
        double a, b;
        int k;
    };
    struct data_ {
        std::vector<double> f;
        double f2 = 0, f3 = 0, f4 = 0; // sums of f^2, f^3, f^4
    };
    weights allele(int k) const;
    double scalar(const data_& d, const weights& u, const weights& v) const;
    double quadruple(const data_& d, const weights* w) const;
    double s(const data_& d, const weights& o1, const weights& o2, const weights& x,
             const weights& y) const;

    double e_;
    std::vector<data_> loci_;
    const GenotypeClasses* c_ = nullptr;
    std::vector<table> tables_;
};

// The check of one parent over every locus: log10 of the likelihood of each
// relationship (-inf when it is 0), the log10 ratio of parent-offspring to
// the likeliest other, and the likeliest of all four.
struct Verdict {
    std::array<double, 4> log10_l{};
    double llr = 0;
    Relationship best = Relationship::parent;
};
Verdict conclude(const std::array<Likelihood, 4>& l);

} // namespace parentage
