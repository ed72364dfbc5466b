#include "search/assign.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// Parent-offspring against the other relationships, over every locus.
Verdict verifier(const contexte& ctx, int o, int p) {
    const GenotypeClasses& c = *ctx.classes;
    const int ro = ctx.geno.rang(o), rp = ctx.geno.rang(p);
    std::array<Likelihood, 4> l;
    l.fill(Likelihood(1.0));
    for (int k = 0; k < c.locus_count(); ++k) {
        const std::array<double, 4> x =
            ctx.relationship_check->locus_classes(k, c.class_of(ro, k), c.class_of(rp, k));
        for (std::size_t r = 0; r < 4; ++r) l[r] = l[r] * x[r];
    }
    return conclure(l);
}

// For a pair m, q of offspring o: each parent's check, and the log10 ratio
// of the trio to the trio with each parent replaced by a second-degree
// relative of o (NaN when both are 0).
struct controles_paire {
    Verdict mere, pere;
    double trio_mere, trio_pere;
};

controles_paire verifier_paire(const contexte& ctx, int o, int m, int q) {
    const GenotypeClasses& c = *ctx.classes;
    const int ro = ctx.geno.rang(o), rm = ctx.geno.rang(m), rq = ctx.geno.rang(q);
    std::array<Likelihood, 4> lm, lq;
    lm.fill(Likelihood(1.0));
    lq.fill(Likelihood(1.0));
    Likelihood vrai(1.0), autre_m(1.0), autre_q(1.0);
    for (int k = 0; k < c.locus_count(); ++k) {
        const RelationshipCheck::TrioChecks t = ctx.relationship_check->pair_classes(
            k, c.class_of(ro, k), c.class_of(rm, k), c.class_of(rq, k));
        for (std::size_t r = 0; r < 4; ++r) {
            lm[r] = lm[r] * t.mere[r];
            lq[r] = lq[r] * t.pere[r];
        }
        vrai = vrai * t.trio_mere[0];
        autre_m = autre_m * t.trio_mere[1];
        autre_q = autre_q * t.trio_pere[1];
    }
    const auto rapport = [&](const Likelihood& autre) {
        return vrai.nulle() && autre.nulle() ? nan_ : vrai.log10() - autre.log10();
    };
    return {conclure(lm), conclure(lq), rapport(autre_m), rapport(autre_q)};
}

double moindre(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// ---- the row ----

void reel(texte& t, double v) {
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
    const auto fin = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr;
    t += std::string_view(b, static_cast<std::size_t>(fin - b));
}

void entier(texte& t, long long v) {
    char b[24];
    const auto fin = std::to_chars(b, b + sizeof b, v).ptr;
    t += std::string_view(b, static_cast<std::size_t>(fin - b));
}

void nom(const contexte& ctx, texte& t, int x) {
    if (x < 0)
        t += "NA";
    else
        t += ctx.pop[static_cast<std::size_t>(x)].noms;
}

// Whether the declared parent `declare` (an identifier, "NA" when none)
// agrees with the assigned one: yes, no, or NA when nothing is declared, the
// declared parent is not in the table, or none is assigned.
const char* accord(const contexte& ctx, int column, const std::string& declare, int assigne) {
    if (column == 0 || assigne < 0) return "NA";
    const int d = ctx.parent_declare(declare);
    if (d == ctx.n) return "NA";
    return d == assigne ? "yes" : "no";
}

} // namespace

confiance juger(const niveaux& s, double p, double controle) {
    const auto atteint = [&](const niveau& n) {
        return n.defini && p >= n.p && !(controle < n.llr) && !std::isnan(controle);
    };
    if (atteint(s.strict)) return confiance::strict;
    if (atteint(s.relache)) return confiance::relaxed;
    return confiance::none;
}

attribution attribuer(const contexte& ctx, const resultat& r) {
    attribution a;
    a.p_seconde = nan_;
    a.llr_mere = a.llr_pere = a.trio_mere = a.trio_pere = nan_;
    if (!r.paires.empty()) {
        // The best pair, the first met of the largest probability; and the
        // second best.
        std::size_t b = 0;
        for (std::size_t k = 1; k < r.paires.size(); ++k)
            if (r.paires[k].p > r.paires[b].p) b = k;
        for (std::size_t k = 0; k < r.paires.size(); ++k)
            if (k != b && (std::isnan(a.p_seconde) || r.paires[k].p > a.p_seconde))
                a.p_seconde = r.paires[k].p;
        const ligne_paire& l = r.paires[b];
        a.has_pair = true;
        a.mere = l.m;
        a.pere = l.f;
        a.p_paire = l.p;
        a.e1m = l.e1m;
        a.e1f = l.e1f;
        a.e2 = l.e2;
        a.p = l.p;
    } else {
        if (r.meilleure_mere.x >= 0 && r.meilleure_mere.p > 0) a.mere = r.meilleure_mere.x;
        if (r.meilleur_pere.x >= 0 && r.meilleur_pere.p > 0) a.pere = r.meilleur_pere.x;
        // An individual of unknown sex may be the likeliest in both roles:
        // it is assigned in the likelier one (as mother on a tie).
        if (a.mere >= 0 && a.mere == a.pere) {
            if (r.meilleur_pere.p > r.meilleure_mere.p)
                a.mere = -1;
            else
                a.pere = -1;
        }
        a.p = nan_;
        if (a.mere >= 0) a.p = r.meilleure_mere.p;
        if (a.pere >= 0) a.p = moindre(a.p, r.meilleur_pere.p);
    }
    a.controle = nan_;
    if (a.has_pair) {
        const controles_paire c = verifier_paire(ctx, r.i, a.mere, a.pere);
        a.llr_mere = c.mere.llr;
        a.rel_mere = c.mere.meilleure;
        a.llr_pere = c.pere.llr;
        a.rel_pere = c.pere.meilleure;
        a.trio_mere = c.trio_mere;
        a.trio_pere = c.trio_pere;
    } else {
        if (a.mere >= 0) {
            const Verdict v = verifier(ctx, r.i, a.mere);
            a.llr_mere = v.llr;
            a.rel_mere = v.meilleure;
        }
        if (a.pere >= 0) {
            const Verdict v = verifier(ctx, r.i, a.pere);
            a.llr_pere = v.llr;
            a.rel_pere = v.meilleure;
        }
    }
    if (a.has_pair) {
        // Each parent against a second-degree relative of the offspring in
        // its place, the other parent known: far sharper than the checks of
        // each parent alone, which hardly tell a parent from a full
        // sibling. A NaN (both impossible) is the worst value.
        const auto pire = [](double x) { return std::isnan(x) ? -HUGE_VAL : x; };
        a.controle = std::min(pire(a.trio_mere), pire(a.trio_pere));
    } else if (a.mere >= 0 || a.pere >= 0) {
        const auto pire = [](double x) { return std::isnan(x) ? HUGE_VAL : x; };
        a.controle = std::min(pire(a.llr_mere), pire(a.llr_pere));
        if (std::isinf(a.controle) && a.controle > 0) a.controle = -HUGE_VAL;
    }
    if (a.mere >= 0 || a.pere >= 0) a.niveau = juger(ctx.seuils, a.p, a.controle);
    return a;
}

const char* const entete_attributions =
    "offspring\tmother\tfather\tpair_prob\tmother_prob\tfather_prob\tmother_llr\tfather_llr\t"
    "confidence\texpected_fdr\tmother_relation\tfather_relation\tmother_trio_llr\t"
    "father_trio_llr\tmothers_dated\tfathers_dated\tpairs_dated\tmothers_compatible\t"
    "fathers_compatible\t"
    "pairs_compatible\tmother_mismatches\tfather_mismatches\tpair_mismatches\tsecond_pair_prob\t"
    "pair_ratio\tbest_mother\tbest_father\tdeclared_mother_agrees\tdeclared_father_agrees\t"
    "unknown_sex\n";

void ligne_attribution(const contexte& ctx, const resultat& r, const attribution& a, texte& t) {
    const individu& o = ctx.pop[static_cast<std::size_t>(r.i)];
    const auto tab = [&] { t += '\t'; };
    t += o.noms;
    tab();
    nom(ctx, t, a.mere);
    tab();
    nom(ctx, t, a.pere);
    tab();
    reel(t, a.has_pair ? a.p_paire : nan_);
    tab();
    reel(t, r.meilleure_mere.x >= 0 ? r.meilleure_mere.p : nan_);
    tab();
    reel(t, r.meilleur_pere.x >= 0 ? r.meilleur_pere.p : nan_);
    tab();
    reel(t, a.llr_mere);
    tab();
    reel(t, a.llr_pere);
    tab();
    const bool assigne = a.mere >= 0 || a.pere >= 0;
    const bool simule = ctx.seuils.strict.defini || ctx.seuils.relache.defini;
    if (!assigne || !simule) {
        t += "NA\tNA";
    } else {
        t += a.niveau == confiance::strict    ? "strict"
             : a.niveau == confiance::relaxed ? "relaxed"
                                              : "none";
        tab();
        reel(t, a.niveau == confiance::strict    ? ctx.seuils.strict.fdr
                : a.niveau == confiance::relaxed ? ctx.seuils.relache.fdr
                                                 : nan_);
    }
    tab();
    t += a.mere >= 0 ? relationship_name(a.rel_mere) : "NA";
    tab();
    t += a.pere >= 0 ? relationship_name(a.rel_pere) : "NA";
    tab();
    reel(t, a.trio_mere);
    tab();
    reel(t, a.trio_pere);
    tab();
    entier(t, r.n_mere);
    tab();
    entier(t, r.n_pere);
    tab();
    entier(t, r.paires_datees);
    tab();
    entier(t, r.meres_compatibles);
    tab();
    entier(t, r.peres_compatibles);
    tab();
    entier(t, r.paires_compatibles);
    tab();
    if (a.has_pair) {
        entier(t, a.e1m);
        tab();
        entier(t, a.e1f);
        tab();
        entier(t, a.e2);
    } else {
        if (a.mere >= 0)
            entier(t, r.meilleure_mere.e);
        else
            t += "NA";
        tab();
        if (a.pere >= 0)
            entier(t, r.meilleur_pere.e);
        else
            t += "NA";
        t += "\tNA";
    }
    tab();
    reel(t, a.p_seconde);
    tab();
    reel(t, !a.has_pair || std::isnan(a.p_seconde) ? nan_
            : a.p_seconde == 0.0                   ? (a.p_paire > 0 ? HUGE_VAL : nan_)
                                                   : a.p_paire / a.p_seconde);
    tab();
    nom(ctx, t, r.meilleure_mere.x >= 0 && r.meilleure_mere.x != a.mere ? r.meilleure_mere.x : -1);
    tab();
    nom(ctx, t, r.meilleur_pere.x >= 0 && r.meilleur_pere.x != a.pere ? r.meilleur_pere.x : -1);
    tab();
    t += accord(ctx, ctx.mother_col, o.mere, a.mere);
    tab();
    t += accord(ctx, ctx.father_col, o.pere, a.pere);
    tab();
    const bool im = a.mere >= ctx.nb01, ip = a.pere >= ctx.nb01;
    t += im && ip ? "both" : im ? "mother" : ip ? "father" : "none";
    t += '\n';
}
