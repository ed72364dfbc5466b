#include "search/assign.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace parentage {

namespace {

constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// Parent-offspring against the other relationships, over every locus.
Verdict check_parent(const SearchContext& ctx, int o, int p) {
    const GenotypeClasses& c = *ctx.classes;
    const int ro = ctx.geno.rank(o), rp = ctx.geno.rank(p);
    std::array<Likelihood, 4> l;
    l.fill(Likelihood(1.0));
    for (int k = 0; k < c.locus_count(); ++k) {
        const std::array<double, 4> x =
            ctx.relationship_check->locus_classes(k, c.class_of(ro, k), c.class_of(rp, k));
        for (std::size_t r = 0; r < 4; ++r) l[r] = l[r] * x[r];
    }
    return conclude(l);
}

// For a pair m, q of offspring o: each parent's check, and the log10 ratio
// of the trio to the trio with each parent replaced by a second-degree
// relative of o (NaN when both are 0).
struct PairChecks {
    Verdict mother, father;
    double mother_trio, father_trio;
};

PairChecks check_pair(const SearchContext& ctx, int o, int m, int q) {
    const GenotypeClasses& c = *ctx.classes;
    const int ro = ctx.geno.rank(o), rm = ctx.geno.rank(m), rq = ctx.geno.rank(q);
    std::array<Likelihood, 4> lm, lq;
    lm.fill(Likelihood(1.0));
    lq.fill(Likelihood(1.0));
    Likelihood truth(1.0), other_m(1.0), other_q(1.0);
    for (int k = 0; k < c.locus_count(); ++k) {
        const RelationshipCheck::TrioChecks t = ctx.relationship_check->pair_classes(
            k, c.class_of(ro, k), c.class_of(rm, k), c.class_of(rq, k));
        for (std::size_t r = 0; r < 4; ++r) {
            lm[r] = lm[r] * t.mother[r];
            lq[r] = lq[r] * t.father[r];
        }
        truth = truth * t.mother_trio[0];
        other_m = other_m * t.mother_trio[1];
        other_q = other_q * t.father_trio[1];
    }
    const auto log_ratio = [&](const Likelihood& other) {
        return truth.is_zero() && other.is_zero() ? nan_ : truth.log10() - other.log10();
    };
    return {conclude(lm), conclude(lq), log_ratio(other_m), log_ratio(other_q)};
}

double lesser(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

} // namespace

Confidence judge(const Levels& s, double p, double check) {
    const auto reaches = [&](const Level& n) {
        return n.defined && p >= n.p && !(check < n.llr) && !std::isnan(check);
    };
    if (reaches(s.strict)) return Confidence::strict;
    if (reaches(s.relaxed)) return Confidence::relaxed;
    return Confidence::none;
}

Assignment assign(const SearchContext& ctx, const OffspringResult& r) {
    Assignment a;
    a.p_second = nan_;
    a.mother_llr = a.father_llr = a.mother_trio = a.father_trio = nan_;
    if (!r.pairs.empty()) {
        // The best pair, the first met of the largest probability; and the
        // second best.
        std::size_t b = 0;
        for (std::size_t k = 1; k < r.pairs.size(); ++k)
            if (r.pairs[k].p > r.pairs[b].p) b = k;
        for (std::size_t k = 0; k < r.pairs.size(); ++k)
            if (k != b && (std::isnan(a.p_second) || r.pairs[k].p > a.p_second))
                a.p_second = r.pairs[k].p;
        const PairLine& l = r.pairs[b];
        a.has_pair = true;
        a.mother = l.m;
        a.father = l.f;
        a.p_pair = l.p;
        a.e1m = l.e1m;
        a.e1f = l.e1f;
        a.e2 = l.e2;
        a.p = l.p;
    } else {
        if (r.best_mother.x >= 0 && r.best_mother.p > 0) a.mother = r.best_mother.x;
        if (r.best_father.x >= 0 && r.best_father.p > 0) a.father = r.best_father.x;
        // An individual of unknown sex may be the likeliest in both roles:
        // it is assigned in the likelier one (as mother on a tie).
        if (a.mother >= 0 && a.mother == a.father) {
            if (r.best_father.p > r.best_mother.p)
                a.mother = -1;
            else
                a.father = -1;
        }
        a.p = nan_;
        if (a.mother >= 0) a.p = r.best_mother.p;
        if (a.father >= 0) a.p = lesser(a.p, r.best_father.p);
    }
    a.check = nan_;
    if (a.has_pair) {
        const PairChecks c = check_pair(ctx, r.i, a.mother, a.father);
        a.mother_llr = c.mother.llr;
        a.mother_relation = c.mother.best;
        a.father_llr = c.father.llr;
        a.father_relation = c.father.best;
        a.mother_trio = c.mother_trio;
        a.father_trio = c.father_trio;
    } else {
        if (a.mother >= 0) {
            const Verdict v = check_parent(ctx, r.i, a.mother);
            a.mother_llr = v.llr;
            a.mother_relation = v.best;
        }
        if (a.father >= 0) {
            const Verdict v = check_parent(ctx, r.i, a.father);
            a.father_llr = v.llr;
            a.father_relation = v.best;
        }
    }
    if (a.has_pair) {
        // Each parent against a second-degree relative of the offspring in
        // its place, the other parent known: far sharper than the checks of
        // each parent alone, which hardly tell a parent from a full
        // sibling. A NaN (both impossible) is the worst value.
        const auto worst = [](double x) { return std::isnan(x) ? -HUGE_VAL : x; };
        a.check = std::min(worst(a.mother_trio), worst(a.father_trio));
    } else if (a.mother >= 0 || a.father >= 0) {
        const auto worst = [](double x) { return std::isnan(x) ? HUGE_VAL : x; };
        a.check = std::min(worst(a.mother_llr), worst(a.father_llr));
        if (std::isinf(a.check) && a.check > 0) a.check = -HUGE_VAL;
    }
    if (a.mother >= 0 || a.father >= 0) a.level = judge(ctx.thresholds, a.p, a.check);
    return a;
}

} // namespace parentage
