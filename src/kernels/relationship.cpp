/*
 * Computes the likelihood of an offspring's genotype under each relationship to a candidate
 * parent, and for trios with one parent replaced by a relative. Every result comes from s, which
 * combines error-weighted alleles using frequencies and power sums prepared by the constructor.
 * tabulate must run before the lookups by class: it fills tables for loci with few classes and
 * sets up a memo for wider ones, which untabulated_classes fills on demand, possibly from several
 * threads. Loci outside both are computed on each call. conclude reduces four likelihoods to a
 * verdict.
 */
#include "kernels/relationship.h"

#include <algorithm>
#include <cmath>

namespace parentage {

const char* relationship_name(Relationship p) {
    // Leaving out a default lets a compiler point out an enumerator that has no name here; the
    // return after the switch serves unrelated and any unlisted value.
    switch (p) {
    case Relationship::parent:
        return "parent";
    case Relationship::full_sibling:
        return "full_sibling";
    case Relationship::second_degree:
        return "second_degree";
    case Relationship::unrelated:
        break;
    }
    return "unrelated";
}

// The test on locus_count comes before the cast because a negative int would become an enormous
// size_t. The power sums start at 0 and are accumulated once, so that later calls need not loop
// over the alleles.
RelationshipCheck::RelationshipCheck(const AlleleProbabilities& freq, double error_rate)
    : e_(error_rate), loci_(static_cast<std::size_t>(freq.locus_count > 0 ? freq.locus_count : 0)) {
    for (std::size_t l = 0; l < loci_.size(); ++l) {
        data_& d = loci_[l];
        d.f = freq.prob1[l];
        for (const double x : d.f) {
            d.f2 += x * x;
            d.f3 += x * x * x;
            d.f4 += x * x * x * x;
        }
    }
}

RelationshipCheck::weights RelationshipCheck::allele(int k) const {
    // k = -1 marks a weight with no indicator part; scalar and quadruple test k before using it as
    // an index into the frequencies.
    if (k < 0) return {1.0, 0.0, -1};
    return {e_, 1.0 - e_, k};
}

// sum_j u_j v_j
double RelationshipCheck::scalar(const data_& d, const weights& u, const weights& v) const {
    // With e_ = 0.01 and frequencies 0.6 and 0.4, the weight of allele 0 against plain frequencies
    // gives 0.01 * 0.52 + 0.99 * 0.6 = 0.5992.
    double r = u.a * v.a * d.f2;
    if (v.k >= 0) r += u.a * v.b * d.f[static_cast<std::size_t>(v.k)];
    if (u.k >= 0) r += u.b * v.a * d.f[static_cast<std::size_t>(u.k)];
    if (u.k >= 0 && u.k == v.k) r += u.b * v.b;
    return r;
}

// sum_j w0_j w1_j w2_j w3_j: over the alleles that no weight points at,
// the frequency parts alone, (a0 a1 a2 a3) f_j^4; over the (at most four)
// alleles pointed at, the whole products.
double RelationshipCheck::quadruple(const data_& d, const weights* w) const {
    int seen_values[4];
    int nv = 0;
    for (int t = 0; t < 4; ++t) {
        const int k = w[t].k;
        // A weight with b = 0, as when the error rate is 1, is proportional to the frequencies, so
        // its allele needs no separate product.
        if (k < 0 || w[t].b == 0) continue;
        bool already = false;
        for (int u = 0; u < nv; ++u) already = already || seen_values[u] == k;
        // Listing each allele once keeps a homozygote from being subtracted from rest, and added
        // to r, twice. Four weights can never overflow the four slots.
        if (!already) seen_values[nv++] = k;
    }
    const double a = w[0].a * w[1].a * w[2].a * w[3].a;
    double rest = d.f4, r = 0;
    for (int u = 0; u < nv; ++u) {
        const int m = seen_values[u];
        const double fm = d.f[static_cast<std::size_t>(m)];
        rest -= fm * fm * fm * fm;
        double p = 1;
        for (int t = 0; t < 4; ++t) p *= w[t].a * fm + (w[t].k == m ? w[t].b : 0.0);
        r += p;
    }
    // Rounding in the subtractions can push rest just below 0 when no allele is left over; a
    // negative remainder would distort the sum.
    return a * std::max(0.0, rest) + r;
}

// The offspring's observed genotype (weights o1, o2) with one allele drawn
// from x and the other from y: sum over j, k of x_j y_k H(j, k), with
// H(j, k) = o1_j o2_k + o1_k o2_j for j != k and o1_j o2_j for j = k.
double RelationshipCheck::s(const data_& d, const weights& o1, const weights& o2, const weights& x,
                            const weights& y) const {
    const weights w[4] = {o1, o2, x, y};
    // The scalar products cover every ordered pair of alleles and give 2 o1_j o2_j on the
    // diagonal, where H has a single o1_j o2_j, hence the subtraction. Without errors, a
    // heterozygote of frequencies 0.6 and 0.4 with x = y = f gives 0.24 + 0.24 - 0 = 0.48.
    return scalar(d, o1, x) * scalar(d, o2, y) + scalar(d, o1, y) * scalar(d, o2, x) -
           quadruple(d, w);
}

std::array<double, 4> RelationshipCheck::locus(int l, int o1, int o2, int p1, int p2) const {
    const data_& d = loci_[static_cast<std::size_t>(l)];
    const weights a = allele(o1), b = allele(o2), x = allele(p1), y = allele(p2);
    const weights f{1.0, 0.0, -1};
    // If both candidate alleles are missing, x and y equal f, so u, i1 and i2 coincide and the
    // locus favours no relationship.
    const double u = s(d, a, b, f, f);
    const double i1 = 0.5 * (s(d, a, b, x, f) + s(d, a, b, y, f));
    const double i2 = s(d, a, b, x, y);
    return {i1, 0.25 * u + 0.5 * i1 + 0.25 * i2, 0.5 * u + 0.5 * i1, u};
}

std::array<double, 2> RelationshipCheck::trio(int l, int o1, int o2, int m1, int m2, int q1,
                                              int q2) const {
    const data_& d = loci_[static_cast<std::size_t>(l)];
    const weights a = allele(o1), b = allele(o2);
    const weights x1 = allele(m1), x2 = allele(m2), y1 = allele(q1), y2 = allele(q2);
    const weights f{1.0, 0.0, -1};
    // S is linear in each of its two drawn vectors: the transmission vector
    // of a parent is the mean of its two allele weights.
    const double truth =
        0.25 * (s(d, a, b, x1, y1) + s(d, a, b, x1, y2) + s(d, a, b, x2, y1) + s(d, a, b, x2, y2));
    // Without errors, take an offspring 0/1, (m) 0/0 and (q) 0/1, allele 1 having frequency 0.4:
    // truth is 0.25 * (0 + 1 + 0 + 1) = 0.5, other is 0.4, and the second value is 0.45.
    const double other = 0.5 * (s(d, a, b, x1, f) + s(d, a, b, x2, f));
    return {truth, 0.5 * truth + 0.5 * other};
}

RelationshipCheck::TrioChecks RelationshipCheck::pair(int l, int o1, int o2, int m1, int m2, int q1,
                                                      int q2) const {
    const data_& d = loci_[static_cast<std::size_t>(l)];
    const weights a = allele(o1), b = allele(o2), f{1.0, 0.0, -1};
    const weights x[2] = {allele(m1), allele(m2)}, y[2] = {allele(q1), allele(q2)};
    const double u = s(d, a, b, f, f);
    const double xf[2] = {s(d, a, b, x[0], f), s(d, a, b, x[1], f)};
    const double yf[2] = {s(d, a, b, y[0], f), s(d, a, b, y[1], f)};
    const double xx = s(d, a, b, x[0], x[1]), yy = s(d, a, b, y[0], y[1]);
    const double truth = 0.25 * (s(d, a, b, x[0], y[0]) + s(d, a, b, x[0], y[1]) +
                                 s(d, a, b, x[1], y[0]) + s(d, a, b, x[1], y[1]));
    // Same mixture as in locus, with u shared by both parents; zz is the term where both alleles
    // of that parent are shared.
    const auto four = [&](const double* zf, double zz) {
        const double i1 = 0.5 * (zf[0] + zf[1]);
        return std::array<double, 4>{i1, 0.25 * u + 0.5 * i1 + 0.25 * zz, 0.5 * u + 0.5 * i1, u};
    };
    TrioChecks t;
    t.mother = four(xf, xx);
    t.father = four(yf, yy);
    // The parent being replaced drops out of the second term, so the mother's result averages the
    // father's yf, and the reverse below.
    t.mother_trio = {truth, 0.5 * truth + 0.5 * (0.5 * (yf[0] + yf[1]))};
    t.father_trio = {truth, 0.5 * truth + 0.5 * (0.5 * (xf[0] + xf[1]))};
    return t;
}

std::array<double, 4> RelationshipCheck::untabulated_classes(int l, int co, int cp) const {
    const table& t = tables_[static_cast<std::size_t>(l)];
    const std::size_t i = static_cast<std::size_t>(co) * t.nc + static_cast<std::size_t>(cp);
    if (t.memo) {
        // Filled as asked for: the last value stored last, so a first
        // value not NaN means all four are there; two threads storing
        // the same entry store the same values.
        std::atomic<double>* x = t.memo.get() + 4 * i;
        // The acquire pairs with the release store of x[0] below: a thread that sees a number
        // there also sees the other three values, so relaxed loads suffice for them.
        if (!std::isnan(x[0].load(std::memory_order_acquire)))
            return {x[0].load(std::memory_order_relaxed), x[1].load(std::memory_order_relaxed),
                    x[2].load(std::memory_order_relaxed), x[3].load(std::memory_order_relaxed)};
        const std::array<double, 4> v = locus(l, c_->allele1(l, co), c_->allele2(l, co),
                                              c_->allele1(l, cp), c_->allele2(l, cp));
        // Values 3 to 1 go in before x[0]; publishing x[0] first could let another thread read a
        // NaN that is still in place.
        for (std::size_t r = 3; r > 0; --r) x[r].store(v[r], std::memory_order_relaxed);
        x[0].store(v[0], std::memory_order_release);
        return v;
    }
    return locus(l, c_->allele1(l, co), c_->allele2(l, co), c_->allele1(l, cp), c_->allele2(l, cp));
}

RelationshipCheck::TrioChecks RelationshipCheck::pair_classes(int l, int co, int cm, int cq) const {
    const table& t = tables_[static_cast<std::size_t>(l)];
    // Both tables are needed. With 11 to 16 classes only single exists, and pair computes
    // everything at once with its shared terms; the memo is not consulted here.
    if (t.single.empty() || t.trio.empty())
        return pair(l, c_->allele1(l, co), c_->allele2(l, co), c_->allele1(l, cm),
                    c_->allele2(l, cm), c_->allele1(l, cq), c_->allele2(l, cq));
    return {locus_classes(l, co, cm), locus_classes(l, co, cq), trio_classes(l, co, cq, cm),
            trio_classes(l, co, cm, cq)};
}

void RelationshipCheck::tabulate(const GenotypeClasses& c) {
    // c is kept by address and must stay alive and unchanged while lookups by class go on. No
    // lookup may run during this call, since the tables are being replaced.
    c_ = &c;
    // Clearing first discards tables and memos made for earlier classes. A table owns a unique_ptr
    // and cannot be copied, so the vector is resized rather than assigned from a prototype.
    tables_.clear();
    tables_.resize(loci_.size());
    // Pairs of classes tabulated up to 16 classes a locus (four alleles),
    // trios up to 10 (three alleles); pairs kept as they are asked for up to
    // 136 classes (15 alleles), within a budget for all loci.
    constexpr int single_max = 16, trio_max = 10, memo_max = 136;
    // At four doubles a pair, the whole budget is 32 MiB. A locus of 136 classes takes 18496
    // pairs, so 56 such loci fit; a locus that doesn't is computed each time, and a narrower one
    // after it may still fit.
    std::size_t memo_budget = std::size_t{1} << 20; // pairs of classes
    for (std::size_t l = 0; l < loci_.size() && static_cast<int>(l) < c.locus_count(); ++l) {
        const int li = static_cast<int>(l);
        const int nc = c.class_count(li);
        table& t = tables_[l];
        t.nc = static_cast<std::size_t>(nc);
        if (nc > single_max) {
            const std::size_t pairs = t.nc * t.nc;
            if (nc <= memo_max && pairs <= memo_budget) {
                memo_budget -= pairs;
                t.memo = std::make_unique<std::atomic<double>[]>(4 * pairs);
                // NaN has to be stored explicitly: an entry left at zero would pass for four
                // likelihoods already computed as 0.
                for (std::size_t k = 0; k < 4 * pairs; ++k)
                    t.memo[k].store(std::nan(""), std::memory_order_relaxed);
            }
            continue;
        }
        t.single.resize(4 * t.nc * t.nc);
        for (int co = 0; co < nc; ++co)
            for (int cp = 0; cp < nc; ++cp) {
                const std::array<double, 4> x = locus(li, c.allele1(li, co), c.allele2(li, co),
                                                      c.allele1(li, cp), c.allele2(li, cp));
                // Must match the index in locus_classes: with nc = 3, co = 1 and cp = 2 the four
                // values start at 4 * (1 * 3 + 2) = 20.
                std::copy(x.begin(), x.end(),
                          t.single.begin() +
                              static_cast<std::ptrdiff_t>(4 * (static_cast<std::size_t>(co) * t.nc +
                                                               static_cast<std::size_t>(cp))));
            }
        if (nc > trio_max) continue;
        t.trio.resize(2 * t.nc * t.nc * t.nc);
        for (int co = 0; co < nc; ++co)
            for (int cm = 0; cm < nc; ++cm)
                for (int cq = 0; cq < nc; ++cq) {
                    const std::array<double, 2> x =
                        trio(li, c.allele1(li, co), c.allele2(li, co), c.allele1(li, cm),
                             c.allele2(li, cm), c.allele1(li, cq), c.allele2(li, cq));
                    // The same layout as trio_classes reads, with cq, the parent that is replaced,
                    // varying fastest.
                    const std::size_t k =
                        2 * ((static_cast<std::size_t>(co) * t.nc + static_cast<std::size_t>(cm)) *
                                 t.nc +
                             static_cast<std::size_t>(cq));
                    t.trio[k] = x[0];
                    t.trio[k + 1] = x[1];
                }
    }
}

Verdict conclude(const std::array<Likelihood, 4>& l) {
    Verdict v;
    for (std::size_t r = 0; r < 4; ++r) v.log10_l[r] = l[r].log10();
    double other = v.log10_l[1];
    for (std::size_t r = 2; r < 4; ++r) other = std::max(other, v.log10_l[r]);
    // NaN says that neither parent-offspring nor any alternative is possible. Otherwise log10
    // values of -3, -5, -4, -6 give -3 - (-4) = 1, a ratio of ten.
    v.llr = std::isinf(v.log10_l[0]) && std::isinf(other) ? std::nan("") : v.log10_l[0] - other;
    std::size_t m = 0;
    // Ties keep the earlier relationship, so when all four are -inf best is still parent; llr is
    // NaN in that case and tells it apart.
    for (std::size_t r = 1; r < 4; ++r)
        if (v.log10_l[r] > v.log10_l[m]) m = r;
    v.best = static_cast<Relationship>(m);
    return v;
}

} // namespace parentage
