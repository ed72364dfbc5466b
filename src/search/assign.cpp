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

// ---- the row ----

void reel(Text& t, double v) {
    char b[40];
    const char* s = nullptr;
    if (std::isnan(v))
        s = "NA";
    else if (std::isinf(v))
        s = v > 0 ? "Inf" : "-Inf";
    if (s != nullptr) {
        t += s;
        return;
    }
    if (v == 0.0) v = 0.0; // no "-0"
    const auto end = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr;
    t += std::string_view(b, static_cast<std::size_t>(end - b));
}

void whole_number(Text& t, long long v) {
    char b[24];
    const auto end = std::to_chars(b, b + sizeof b, v).ptr;
    t += std::string_view(b, static_cast<std::size_t>(end - b));
}

void name(const SearchContext& ctx, Text& t, int x) {
    if (x < 0)
        t += "NA";
    else
        t += ctx.pop[static_cast<std::size_t>(x)].id;
}

// Whether the declared parent `declare` (an identifier, "NA" when none)
// agrees with the assigned one: yes, no, or NA when nothing is declared, the
// declared parent is not in the table, or none is assigned.
const char* agreement(const SearchContext& ctx, int column, const std::string& declared,
                      int assigned) {
    if (column == 0 || assigned < 0) return "NA";
    const int d = ctx.declared_parent(declared);
    if (d == ctx.n) return "NA";
    return d == assigned ? "yes" : "no";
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

const char* const assignments_header =
    "offspring\tmother\tfather\tpair_prob\tmother_prob\tfather_prob\tmother_llr\tfather_llr\t"
    "confidence\texpected_fdr\tmother_relation\tfather_relation\tmother_trio_llr\t"
    "father_trio_llr\tmothers_dated\tfathers_dated\tpairs_dated\tmothers_compatible\t"
    "fathers_compatible\t"
    "pairs_compatible\tmother_mismatches\tfather_mismatches\tpair_mismatches\tsecond_pair_prob\t"
    "pair_ratio\tbest_mother\tbest_father\tdeclared_mother_agrees\tdeclared_father_agrees\t"
    "unknown_sex\n";

void assignment_row(const SearchContext& ctx, const OffspringResult& r, const Assignment& a,
                    Text& t) {
    const Individual& o = ctx.pop[static_cast<std::size_t>(r.i)];
    const auto tab = [&] { t += '\t'; };
    t += o.id;
    tab();
    name(ctx, t, a.mother);
    tab();
    name(ctx, t, a.father);
    tab();
    reel(t, a.has_pair ? a.p_pair : nan_);
    tab();
    reel(t, r.best_mother.x >= 0 ? r.best_mother.p : nan_);
    tab();
    reel(t, r.best_father.x >= 0 ? r.best_father.p : nan_);
    tab();
    reel(t, a.mother_llr);
    tab();
    reel(t, a.father_llr);
    tab();
    const bool assigned = a.mother >= 0 || a.father >= 0;
    const bool simulated = ctx.thresholds.strict.defined || ctx.thresholds.relaxed.defined;
    if (!assigned || !simulated) {
        t += "NA\tNA";
    } else {
        t += a.level == Confidence::strict    ? "strict"
             : a.level == Confidence::relaxed ? "relaxed"
                                              : "none";
        tab();
        reel(t, a.level == Confidence::strict    ? ctx.thresholds.strict.fdr
                : a.level == Confidence::relaxed ? ctx.thresholds.relaxed.fdr
                                                 : nan_);
    }
    tab();
    t += a.mother >= 0 ? relationship_name(a.mother_relation) : "NA";
    tab();
    t += a.father >= 0 ? relationship_name(a.father_relation) : "NA";
    tab();
    reel(t, a.mother_trio);
    tab();
    reel(t, a.father_trio);
    tab();
    whole_number(t, r.n_mothers);
    tab();
    whole_number(t, r.n_fathers);
    tab();
    whole_number(t, r.dated_pairs);
    tab();
    whole_number(t, r.compatible_mothers);
    tab();
    whole_number(t, r.compatible_fathers);
    tab();
    whole_number(t, r.compatible_pairs);
    tab();
    if (a.has_pair) {
        whole_number(t, a.e1m);
        tab();
        whole_number(t, a.e1f);
        tab();
        whole_number(t, a.e2);
    } else {
        if (a.mother >= 0)
            whole_number(t, r.best_mother.e);
        else
            t += "NA";
        tab();
        if (a.father >= 0)
            whole_number(t, r.best_father.e);
        else
            t += "NA";
        t += "\tNA";
    }
    tab();
    reel(t, a.p_second);
    tab();
    reel(t, !a.has_pair || std::isnan(a.p_second) ? nan_
            : a.p_second == 0.0                   ? (a.p_pair > 0 ? HUGE_VAL : nan_)
                                                  : a.p_pair / a.p_second);
    tab();
    name(ctx, t, r.best_mother.x >= 0 && r.best_mother.x != a.mother ? r.best_mother.x : -1);
    tab();
    name(ctx, t, r.best_father.x >= 0 && r.best_father.x != a.father ? r.best_father.x : -1);
    tab();
    t += agreement(ctx, ctx.mother_col, o.mother, a.mother);
    tab();
    t += agreement(ctx, ctx.father_col, o.father, a.father);
    tab();
    const bool im = a.mother >= ctx.nb01, ip = a.father >= ctx.nb01;
    t += im && ip ? "both" : im ? "mother" : ip ? "father" : "none";
    t += '\n';
}

} // namespace parentage
