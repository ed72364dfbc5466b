#include "search/assign.h"

#include <algorithm>
#include <cmath>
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

// For a pair m, q of offspring o: the log10 ratio of the trio to the trio
// with each parent replaced by a second-degree relative of o (NaN when
// both are 0).
struct TrioRatios {
    double mother, father;
};

TrioRatios check_pair(const SearchContext& ctx, int o, int m, int q) {
    const GenotypeClasses& c = *ctx.classes;
    const int ro = ctx.geno.rank(o), rm = ctx.geno.rank(m), rq = ctx.geno.rank(q);
    Likelihood truth(1.0), other_m(1.0), other_q(1.0);
    for (int k = 0; k < c.locus_count(); ++k) {
        const RelationshipCheck::TrioChecks t = ctx.relationship_check->pair_classes(
            k, c.class_of(ro, k), c.class_of(rm, k), c.class_of(rq, k));
        truth = truth * t.mother_trio[0];
        other_m = other_m * t.mother_trio[1];
        other_q = other_q * t.father_trio[1];
    }
    const auto log_ratio = [&](const Likelihood& other) {
        return truth.is_zero() && other.is_zero() ? nan_ : truth.log10() - other.log10();
    };
    return {log_ratio(other_m), log_ratio(other_q)};
}

// Loci at which the offspring and every one of the given individuals (-1:
// left out) have both alleles.
int loci_compared(const SearchContext& ctx, int o, int a, int b = -1) {
    const GenotypeClasses& c = *ctx.classes;
    const int ro = ctx.geno.rank(o);
    const int ra = a < 0 ? -1 : ctx.geno.rank(a), rb = b < 0 ? -1 : ctx.geno.rank(b);
    int n = 0;
    // The first allele of a class is the lesser, -1 when one is missing.
    const auto typed = [&](int r, int k) { return r < 0 || c.allele1(k, c.class_of(r, k)) >= 0; };
    for (int k = 0; k < c.locus_count(); ++k) n += typed(ro, k) && typed(ra, k) && typed(rb, k);
    return n;
}

// The LOD of the best of `lods` other than `x` and `excluded`.
double next_lod(const std::array<OffspringResult::Lod, 3>& lods, int x, int excluded) {
    for (const OffspringResult::Lod& l : lods)
        if (l.x >= 0 && l.x != x && l.x != excluded) return l.lod;
    return nan_;
}

// The decision on one parent alone: candidate b of a role, `excluded` the
// individual the other role took.
Decision single_decision(const SearchContext& ctx, int o, const OffspringResult::Best& b,
                         const std::array<OffspringResult::Lod, 3>& lods, int excluded,
                         bool mother) {
    Decision d;
    if (b.x < 0) return d;
    (mother ? d.mother : d.father) = b.x;
    d.p = b.p;
    d.lod = b.lod;
    const double next = next_lod(lods, b.x, excluded);
    d.delta = std::isnan(next) ? b.lod : b.lod - next;
    d.compared = loci_compared(ctx, o, b.x);
    d.mismatches = b.e;
    const Verdict v = check_parent(ctx, o, b.x);
    d.check = v.llr;
    d.relation = v.best;
    return d;
}

double lod_of(const OffspringResult& r, double p) {
    return p > 0 ? std::log10(p) + r.pair_lod_shift : -HUGE_VAL;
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
    a.offspring = r.i;
    a.mothers_dated = r.n_mothers;
    a.fathers_dated = r.n_fathers;
    a.pairs_dated = r.dated_pairs;
    a.mothers_compatible = r.compatible_mothers;
    a.fathers_compatible = r.compatible_fathers;
    a.pairs_compatible = r.compatible_pairs;
    a.declared_mother_listed = r.declared_mother_listed;
    a.declared_father_listed = r.declared_father_listed;

    // The parents alone. An individual of unknown sex may be the likeliest
    // in both roles: it stays in the likelier one (as mother on a tie) and
    // the other role takes its next candidate.
    OffspringResult::Best m = r.best_mother, f = r.best_father;
    if (m.x >= 0 && m.x == f.x) {
        if (f.p > m.p)
            m = r.second_mother;
        else
            f = r.second_father;
    }
    a.mother_decision = single_decision(ctx, r.i, m, r.mother_lods, f.x, true);
    a.father_decision = single_decision(ctx, r.i, f, r.father_lods, m.x, false);

    // The pair. The two orders of a pair of two individuals of unknown sex
    // are one pair, of the two probabilities summed, written in population
    // order; the pairs are listed by mother, then father.
    const auto reverse_of = [&](const PairLine& l) -> const PairLine* {
        if (l.m < ctx.nb01 || l.f < ctx.nb01) return nullptr;
        const auto it = std::lower_bound(r.pairs.begin(), r.pairs.end(), l,
                                         [](const PairLine& x, const PairLine& y) {
                                             return x.m != y.f ? x.m < y.f : x.f < y.m;
                                         });
        return it != r.pairs.end() && it->m == l.f && it->f == l.m ? &*it : nullptr;
    };
    const PairLine* best = nullptr;
    double best_p = 0, second_p = nan_;
    double best_lod = -HUGE_VAL, next_best_lod = nan_;
    for (const PairLine& l : r.pairs) {
        const PairLine* reverse = reverse_of(l);
        if (reverse != nullptr && l.m > l.f) continue; // counted with its reverse
        const double p = reverse != nullptr ? l.p + reverse->p : l.p;
        const double lod = lod_of(r, l.p);
        if (best == nullptr || p > best_p) {
            if (best != nullptr) {
                second_p = std::isnan(second_p) ? best_p : std::max(second_p, best_p);
                next_best_lod =
                    std::isnan(next_best_lod) ? best_lod : std::max(next_best_lod, best_lod);
            }
            best = &l;
            best_p = p;
            best_lod = lod;
        } else {
            second_p = std::isnan(second_p) ? p : std::max(second_p, p);
            next_best_lod = std::isnan(next_best_lod) ? lod : std::max(next_best_lod, lod);
        }
    }
    if (best != nullptr) {
        Decision& d = a.pair_decision;
        d.mother = best->m;
        d.father = best->f;
        d.p = best_p;
        d.lod = best_lod;
        d.delta = std::isnan(next_best_lod) ? best_lod : best_lod - next_best_lod;
        d.compared = loci_compared(ctx, r.i, best->m, best->f);
        d.mismatches = best->e2;
        a.second_pair_p = second_p;
        const TrioRatios t = check_pair(ctx, r.i, best->m, best->f);
        a.mother_trio = t.mother;
        a.father_trio = t.father;
        // Each parent against a second-degree relative of the offspring in
        // its place, the other parent known: far sharper than the checks of
        // each parent alone, which hardly tell a parent from a full
        // sibling. A NaN (both impossible) is the worst value.
        const auto worst = [](double x) { return std::isnan(x) ? -HUGE_VAL : x; };
        d.check = std::min(worst(t.mother), worst(t.father));
    }
    return a;
}

namespace {

// A choice of one role's published parent: the individual, the level of
// the decision that names it, that level's false share, and the decision.
struct Option {
    int x;
    Confidence level;
    double fdr;
    const Decision* from;
    Role role;
};

void judge_decision(Decision& d, const Levels& s) {
    d.level = Confidence::none;
    d.fdr = nan_;
    if (!d.made()) return;
    d.level = judge(s, d.p, d.check);
    if (d.level == Confidence::strict) d.fdr = s.strict.fdr;
    if (d.level == Confidence::relaxed) d.fdr = s.relaxed.fdr;
}

// The role's best option other than `excluded`: the higher level, the
// pair's on a tie; none below relaxed.
Option choose(const Decision& pair, int pair_x, const Decision& single, int single_x, Role role,
              int excluded) {
    Option best{-1, Confidence::none, nan_, nullptr, role};
    const auto consider = [&](const Decision& d, int x, Role from) {
        if (x < 0 || x == excluded || d.level == Confidence::none) return;
        if (best.x < 0 || d.level > best.level) best = {x, d.level, d.fdr, &d, from};
    };
    consider(pair, pair_x, Role::pair);
    consider(single, single_x, role);
    return best;
}

} // namespace

void publish(Assignment& a, const RoleLevels& levels) {
    judge_decision(a.mother_decision, levels[static_cast<std::size_t>(Role::mother)]);
    judge_decision(a.father_decision, levels[static_cast<std::size_t>(Role::father)]);
    judge_decision(a.pair_decision, levels[static_cast<std::size_t>(Role::pair)]);
    const Decision& p = a.pair_decision;
    Option m = choose(p, p.mother, a.mother_decision, a.mother_decision.mother, Role::mother, -1);
    Option f = choose(p, p.father, a.father_decision, a.father_decision.father, Role::father, -1);
    if (m.x >= 0 && m.x == f.x) {
        // One individual of unknown sex in both roles: it stays where it
        // stands higher (on a tie, where its own decision's probability is
        // higher, as mother on a tie), and the other role chooses again.
        const bool as_mother = m.level != f.level ? m.level > f.level : !(f.from->p > m.from->p);
        if (as_mother)
            f = choose(p, p.father, a.father_decision, a.father_decision.father, Role::father, m.x);
        else
            m = choose(p, p.mother, a.mother_decision, a.mother_decision.mother, Role::mother, f.x);
    }
    a.mother = m.x;
    a.mother_from = m.role;
    a.mother_level = m.level;
    a.mother_fdr = m.fdr;
    a.father = f.x;
    a.father_from = f.role;
    a.father_level = f.level;
    a.father_fdr = f.fdr;
    a.mother_dropped = a.father_dropped = false;
    settle_level(a);
}

void settle_level(Assignment& a) {
    a.level = Confidence::none;
    a.fdr = nan_;
    bool any = false;
    const auto weaker = [&](int x, Confidence level, double fdr) {
        if (x < 0) return;
        if (!any || level < a.level || (level == a.level && fdr > a.fdr)) {
            any = true;
            a.level = level;
            a.fdr = fdr;
        }
    };
    weaker(a.mother, a.mother_level, a.mother_fdr);
    weaker(a.father, a.father_level, a.father_fdr);
}

bool decided_rightly(const Decision& d, Role role, int mother, int father, int unknown_from) {
    const auto unknown = [&](int x) { return x >= unknown_from; };
    switch (role) {
    case Role::mother:
        return d.mother >= 0 && (d.mother == mother || (unknown(d.mother) && d.mother == father));
    case Role::father:
        return d.father >= 0 && (d.father == father || (unknown(d.father) && d.father == mother));
    case Role::pair:
        break;
    }
    if (d.mother < 0 || d.father < 0) return false;
    if (d.mother == mother && d.father == father) return true;
    return unknown(d.mother) && unknown(d.father) && d.mother == father && d.father == mother;
}

} // namespace parentage
