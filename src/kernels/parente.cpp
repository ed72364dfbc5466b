#include "kernels/parente.h"

#include <cmath>

const char* nom_parente(parente p) {
    switch (p) {
    case parente::parent:
        return "parent";
    case parente::plein_frere:
        return "full_sibling";
    case parente::second_degre:
        return "second_degree";
    case parente::sans_lien:
        break;
    }
    return "unrelated";
}

controle_parente::controle_parente(const proba& freq, double error_rate)
    : e_(error_rate), loci_(static_cast<std::size_t>(freq.nb_loci > 0 ? freq.nb_loci : 0)) {
    for (std::size_t l = 0; l < loci_.size(); ++l) {
        donnees& d = loci_[l];
        d.f = freq.prob1[l];
        for (const double x : d.f) {
            d.f2 += x * x;
            d.f3 += x * x * x;
            d.f4 += x * x * x * x;
        }
    }
}

controle_parente::poids controle_parente::allele(int k) const {
    if (k < 0) return {1.0, 0.0, -1};
    return {e_, 1.0 - e_, k};
}

// sum_j u_j v_j
double controle_parente::scalaire(const donnees& d, const poids& u, const poids& v) const {
    double r = u.a * v.a * d.f2;
    if (v.k >= 0) r += u.a * v.b * d.f[static_cast<std::size_t>(v.k)];
    if (u.k >= 0) r += u.b * v.a * d.f[static_cast<std::size_t>(u.k)];
    if (u.k >= 0 && u.k == v.k) r += u.b * v.b;
    return r;
}

// sum_j w0_j w1_j w2_j w3_j: each weight gives its frequency part or its
// indicator part; the indicators must all point at one allele m, which then
// contributes f_m to the power of the frequency parts.
double controle_parente::quadruple(const donnees& d, const poids* w) const {
    double r = 0;
    for (int choix = 0; choix < 16; ++choix) {
        double c = 1;
        int puissance = 0, m = -1;
        bool nul = false;
        for (int t = 0; t < 4 && !nul; ++t) {
            if ((choix >> t & 1) == 0) {
                c *= w[t].a;
                ++puissance;
            } else if (w[t].k < 0 || (m >= 0 && m != w[t].k)) {
                nul = true;
            } else {
                c *= w[t].b;
                m = w[t].k;
            }
        }
        if (nul || c == 0) continue;
        if (m < 0) {
            r += c * d.f4;
        } else {
            const double fm = d.f[static_cast<std::size_t>(m)];
            for (int t = 0; t < puissance; ++t) c *= fm;
            r += c;
        }
    }
    return r;
}

// The offspring's observed genotype (weights o1, o2) with one allele drawn
// from x and the other from y: sum over j, k of x_j y_k H(j, k), with
// H(j, k) = o1_j o2_k + o1_k o2_j for j != k and o1_j o2_j for j = k.
double controle_parente::s(const donnees& d, const poids& o1, const poids& o2, const poids& x,
                           const poids& y) const {
    const poids w[4] = {o1, o2, x, y};
    return scalaire(d, o1, x) * scalaire(d, o2, y) + scalaire(d, o1, y) * scalaire(d, o2, x) -
           quadruple(d, w);
}

std::array<double, 4> controle_parente::locus(int l, int o1, int o2, int p1, int p2) const {
    const donnees& d = loci_[static_cast<std::size_t>(l)];
    const poids a = allele(o1), b = allele(o2), x = allele(p1), y = allele(p2);
    const poids f{1.0, 0.0, -1};
    const double u = s(d, a, b, f, f);
    const double i1 = 0.5 * (s(d, a, b, x, f) + s(d, a, b, y, f));
    const double i2 = s(d, a, b, x, y);
    return {i1, 0.25 * u + 0.5 * i1 + 0.25 * i2, 0.5 * u + 0.5 * i1, u};
}

std::array<double, 2> controle_parente::trio(int l, int o1, int o2, int m1, int m2, int q1,
                                             int q2) const {
    const donnees& d = loci_[static_cast<std::size_t>(l)];
    const poids a = allele(o1), b = allele(o2);
    const poids x1 = allele(m1), x2 = allele(m2), y1 = allele(q1), y2 = allele(q2);
    const poids f{1.0, 0.0, -1};
    // S is linear in each of its two drawn vectors: the transmission vector
    // of a parent is the mean of its two allele weights.
    const double vrai =
        0.25 * (s(d, a, b, x1, y1) + s(d, a, b, x1, y2) + s(d, a, b, x2, y1) + s(d, a, b, x2, y2));
    const double autre = 0.5 * (s(d, a, b, x1, f) + s(d, a, b, x2, f));
    return {vrai, 0.5 * vrai + 0.5 * autre};
}

verdict conclure(const std::array<vraisemblance, 4>& l) {
    verdict v;
    for (std::size_t r = 0; r < 4; ++r) v.log10_l[r] = l[r].log10();
    double autre = v.log10_l[1];
    for (std::size_t r = 2; r < 4; ++r) autre = std::max(autre, v.log10_l[r]);
    v.llr = std::isinf(v.log10_l[0]) && std::isinf(autre) ? std::nan("") : v.log10_l[0] - autre;
    std::size_t m = 0;
    for (std::size_t r = 1; r < 4; ++r)
        if (v.log10_l[r] > v.log10_l[m]) m = r;
    v.meilleure = static_cast<parente>(m);
    return v;
}
