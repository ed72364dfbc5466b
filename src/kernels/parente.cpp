/*
 * Scores how well a candidate's genotype and an offspring's fit four relationships, locus by
 * locus, from allele frequencies and an error rate. The constructor stores the frequencies and
 * power sums of each locus; allele turns an observed allele into a weight, and s combines four
 * weights into one likelihood, on which locus, trio and paire are built. tabuler stores such
 * results by genotype class and must run before paire_classes, which reads them or falls back on
 * paire. conclure turns four likelihoods into a log ratio and a best relationship.
 */
#include "kernels/parente.h"

#include <algorithm>
#include <cmath>

const char* nom_parente(parente p) {
    // With no default case, a compiler can warn about an enumerator added without a name. A value
    // outside the list comes out as "unrelated".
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

// A negative locus count is taken as 0, since its cast to size_t would ask for a huge vector.
// freq.prob1 must have an entry for each locus counted.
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
    // A missing allele is spread over the frequencies. For an observed one, e_ = 0.01 and a
    // frequency of 0.6 give 0.01 * 0.6 + 0.99 = 0.996 on k, while another allele of frequency 0.4
    // gets 0.004: the weights still sum to 1.
    if (k < 0) return {1.0, 0.0, -1};
    return {e_, 1.0 - e_, k};
}

// sum_j u_j v_j
double controle_parente::scalaire(const donnees& d, const poids& u, const poids& v) const {
    // Each vector is a f_j + b [j = k], so the sum expands into four terms and needs no loop over
    // the alleles. The b * b term exists only when both point at the same allele.
    double r = u.a * v.a * d.f2;
    if (v.k >= 0) r += u.a * v.b * d.f[static_cast<std::size_t>(v.k)];
    if (u.k >= 0) r += u.b * v.a * d.f[static_cast<std::size_t>(u.k)];
    if (u.k >= 0 && u.k == v.k) r += u.b * v.b;
    return r;
}

// sum_j w0_j w1_j w2_j w3_j: over the alleles that no weight points at,
// the frequency parts alone, (a0 a1 a2 a3) f_j^4; over the (at most four)
// alleles pointed at, the whole products.
double controle_parente::quadruple(const donnees& d, const poids* w) const {
    int vus[4];
    int nv = 0;
    for (int t = 0; t < 4; ++t) {
        const int k = w[t].k;
        if (k < 0 || w[t].b == 0) continue;
        bool deja = false;
        // An allele that several weights share must be listed once: listed twice, its fourth power
        // would leave reste twice and its product would enter r twice.
        for (int u = 0; u < nv; ++u) deja = deja || vus[u] == k;
        if (!deja) vus[nv++] = k;
    }
    const double a = w[0].a * w[1].a * w[2].a * w[3].a;
    double reste = d.f4, r = 0;
    for (int u = 0; u < nv; ++u) {
        const int m = vus[u];
        const double fm = d.f[static_cast<std::size_t>(m)];
        reste -= fm * fm * fm * fm;
        double p = 1;
        for (int t = 0; t < 4; ++t) p *= w[t].a * fm + (w[t].k == m ? w[t].b : 0.0);
        r += p;
    }
    // When the weights point at every allele of the locus, reste should be 0, but rounding can
    // leave it slightly negative, hence the clamp.
    return a * std::max(0.0, reste) + r;
}

// The offspring's observed genotype (weights o1, o2) with one allele drawn
// from x and the other from y: sum over j, k of x_j y_k H(j, k), with
// H(j, k) = o1_j o2_k + o1_k o2_j for j != k and o1_j o2_j for j = k.
double controle_parente::s(const donnees& d, const poids& o1, const poids& o2, const poids& x,
                           const poids& y) const {
    const poids w[4] = {o1, o2, x, y};
    // The two products sum over all j and k, which counts the diagonal j = k twice where H wants
    // it once; quadruple takes one copy off. Without errors, a homozygote of an allele of
    // frequency 0.6 with x = y = f gives 0.36 + 0.36 - 0.36 = 0.36.
    return scalaire(d, o1, x) * scalaire(d, o2, y) + scalaire(d, o1, y) * scalaire(d, o2, x) -
           quadruple(d, w);
}

std::array<double, 4> controle_parente::locus(int l, int o1, int o2, int p1, int p2) const {
    const donnees& d = loci_[static_cast<std::size_t>(l)];
    const poids a = allele(o1), b = allele(o2), x = allele(p1), y = allele(p2);
    const poids f{1.0, 0.0, -1};
    const double u = s(d, a, b, f, f);
    // Either candidate allele is the shared one with probability 1/2. Without errors, offspring
    // and candidate both homozygous for an allele of frequency 0.6 give u = 0.36, i1 = 0.6, i2 =
    // 1, so the result is 0.6, 0.64, 0.48, 0.36.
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
    // The replaced parent's allele comes from the population here, the other parent still
    // transmitting.
    const double autre = 0.5 * (s(d, a, b, x1, f) + s(d, a, b, x2, f));
    return {vrai, 0.5 * vrai + 0.5 * autre};
}

controle_parente::trio_complet controle_parente::paire(int l, int o1, int o2, int m1, int m2,
                                                       int q1, int q2) const {
    const donnees& d = loci_[static_cast<std::size_t>(l)];
    const poids a = allele(o1), b = allele(o2), f{1.0, 0.0, -1};
    const poids x[2] = {allele(m1), allele(m2)}, y[2] = {allele(q1), allele(q2)};
    const double u = s(d, a, b, f, f);
    // These terms serve several results below: eleven calls of s in all, against twenty for two
    // calls of locus and two of trio.
    const double xf[2] = {s(d, a, b, x[0], f), s(d, a, b, x[1], f)};
    const double yf[2] = {s(d, a, b, y[0], f), s(d, a, b, y[1], f)};
    const double xx = s(d, a, b, x[0], x[1]), yy = s(d, a, b, y[0], y[1]);
    const double vrai = 0.25 * (s(d, a, b, x[0], y[0]) + s(d, a, b, x[0], y[1]) +
                                s(d, a, b, x[1], y[0]) + s(d, a, b, x[1], y[1]));
    const auto quatre = [&](const double* zf, double zz) {
        const double i1 = 0.5 * (zf[0] + zf[1]);
        return std::array<double, 4>{i1, 0.25 * u + 0.5 * i1 + 0.25 * zz, 0.5 * u + 0.5 * i1, u};
    };
    trio_complet t;
    t.mere = quatre(xf, xx);
    t.pere = quatre(yf, yy);
    // Replacing the mother leaves the father's transmission, so the mean of yf is used here and
    // that of xf for the father.
    t.trio_mere = {vrai, 0.5 * vrai + 0.5 * (0.5 * (yf[0] + yf[1]))};
    t.trio_pere = {vrai, 0.5 * vrai + 0.5 * (0.5 * (xf[0] + xf[1]))};
    return t;
}

controle_parente::trio_complet controle_parente::paire_classes(int l, int co, int cm,
                                                               int cq) const {
    const table& t = tables_[static_cast<std::size_t>(l)];
    if (t.simple.empty() || t.trio.empty())
        return paire(l, c_->allele1(l, co), c_->allele2(l, co), c_->allele1(l, cm),
                     c_->allele2(l, cm), c_->allele1(l, cq), c_->allele2(l, cq));
    // The last class passed to trio_classes is the parent being replaced, hence cq before cm for
    // the mother's result.
    return {locus_classes(l, co, cm), locus_classes(l, co, cq), trio_classes(l, co, cq, cm),
            trio_classes(l, co, cm, cq)};
}

void controle_parente::tabuler(const classes_genotypes& c) {
    // Only the address is kept, so c must outlive the calls made by class.
    c_ = &c;
    tables_.assign(loci_.size(), table());
    // Pairs of classes tabulated up to 16 classes a locus (four alleles),
    // trios up to 10 (three alleles).
    constexpr int simple_max = 16, trio_max = 10;
    for (std::size_t l = 0; l < loci_.size() && static_cast<int>(l) < c.nb_loci(); ++l) {
        const int li = static_cast<int>(l);
        const int nc = c.nb_classes(li);
        table& t = tables_[l];
        t.nc = static_cast<std::size_t>(nc);
        // Both tables stay empty, which is how paire_classes knows it must compute.
        if (nc > simple_max) continue;
        t.simple.resize(4 * t.nc * t.nc);
        for (int co = 0; co < nc; ++co)
            for (int cp = 0; cp < nc; ++cp) {
                const std::array<double, 4> x = locus(li, c.allele1(li, co), c.allele2(li, co),
                                                      c.allele1(li, cp), c.allele2(li, cp));
                std::copy(x.begin(), x.end(),
                          t.simple.begin() +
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
                    // Row-major by co, cm, cq, two values an entry: with nc = 3, classes 1, 2, 0
                    // start at 2 * ((1 * 3 + 2) * 3 + 0) = 30.
                    const std::size_t k =
                        2 * ((static_cast<std::size_t>(co) * t.nc + static_cast<std::size_t>(cm)) *
                                 t.nc +
                             static_cast<std::size_t>(cq));
                    t.trio[k] = x[0];
                    t.trio[k + 1] = x[1];
                }
    }
}

verdict conclure(const std::array<vraisemblance, 4>& l) {
    verdict v;
    for (std::size_t r = 0; r < 4; ++r) v.log10_l[r] = l[r].log10();
    double autre = v.log10_l[1];
    for (std::size_t r = 2; r < 4; ++r) autre = std::max(autre, v.log10_l[r]);
    // Two infinities have no meaningful difference, so the ratio is NaN; if just one side is
    // infinite, the ratio is too.
    v.llr = std::isinf(v.log10_l[0]) && std::isinf(autre) ? std::nan("") : v.log10_l[0] - autre;
    std::size_t m = 0;
    // The strict comparison gives ties to the lower index, so four equal values yield index 0. The
    // cast needs the enum in the order of l.
    for (std::size_t r = 1; r < 4; ++r)
        if (v.log10_l[r] > v.log10_l[m]) m = r;
    v.meilleure = static_cast<parente>(m);
    return v;
}
