/*
 * Computes the probability of an offspring's genotype class at each locus given two, one or no
 * known parents, and multiplies these factors over the loci. The constructor averages the
 * unknown-parent frequencies, sizes the tables and fills those for two unknown parents. Later
 * calls look a factor up, or compute it through calculer and store it where the locus has a table.
 * To score many candidates for one offspring, preparer first lays out that offspring's factors,
 * then vrais_simples or nuls_ou_non reads them. Threads can share the tables, whose entries are
 * atomic, while scratch vectors belong to each thread.
 */
#include "kernels/facteurs.h"

#include <algorithm>
#include <limits>

#include "parallele.h"

namespace {
// Tables of at most this many entries are kept (a table a locus); beyond, a
// factor is computed each time it is needed.
constexpr std::size_t plus_simple = std::size_t{1} << 17; // classes^2 of one locus
// 16 classes fill this exactly (16^3 = 4096); a locus with 17 (4913) has its pair factors computed
// at each call.
constexpr std::size_t plus_paire = std::size_t{1} << 12;  // classes^3 of one locus
// Charged for the one-parent and pair tables; the small tables of zero_ are not counted.
constexpr std::size_t budget = std::size_t{1} << 23;      // entries of all the tables

// Room for the vectors of one locus, grown to the largest locus met and then
// reused by the thread.
double* tampon(std::size_t n) {
    // Growing the vector moves it, so a pointer from an earlier call stays valid only if later
    // calls ask for no more. The callers below therefore all request the same 4n for a locus of n
    // alleles.
    thread_local std::vector<double> t;
    if (t.size() < n) t.resize(n);
    return t.data();
}

// Marks an entry not yet computed. Zero could not serve, since it is a legitimate factor.
constexpr double pas_encore = std::numeric_limits<double>::quiet_NaN();
} // namespace

// Every entry must hold the marker before the first lookup, or a zeroed entry would be taken for a
// computed factor of 0. Relaxed order is enough because each entry stands alone: no other data is
// published through it.
facteurs::memoire::memoire(std::size_t n) : n_(n), v_(std::make_unique<std::atomic<double>[]>(n)) {
    for (std::size_t i = 0; i < n; ++i) v_[i].store(pas_encore, std::memory_order_relaxed);
}

facteurs::facteurs(const proba& freq, const proba& unknown, const classes_genotypes& classes,
                   double error_rate, int fils)
    : freq_(freq), classes_(classes), e_(error_rate) {
    const int loci = classes.nb_loci();
    const std::size_t sl = static_cast<std::size_t>(std::max(0, loci));
    inconnu_.resize(sl);
    for (std::size_t l = 0; l < sl; ++l) {
        const std::size_t n = unknown.prob1[l].size();
        inconnu_[l].resize(n);
        // An unknown parent gives allele j with the mean of its two frequencies. calculer later
        // reads nb_val entries of this vector, so the unknown table must cover at least the
        // alleles of freq.
        for (std::size_t j = 0; j < n; ++j)
            inconnu_[l][j] = (unknown.prob1[l][j] + unknown.prob2[l][j]) / 2;
    }
    zero_.resize(sl);
    simple_.resize(sl);
    paire_.resize(sl);
    std::size_t pris = 0;
    for (std::size_t l = 0; l < sl; ++l) {
        const std::size_t k = static_cast<std::size_t>(classes.nb_classes(static_cast<int>(l)));
        zero_[l] = memoire(k);
        // Room is granted in locus order, the one-parent table before the pair table. A locus
        // refused for lack of budget does not stop a later, smaller one from fitting. With 100
        // classes, the 10000 one-parent entries are within the limit per locus but the 1000000
        // pair entries are not.
        if (k * k <= plus_simple && pris + k * k <= budget) {
            simple_[l] = memoire(k * k);
            pris += k * k;
        }
        if (k * k * k <= plus_paire && pris + k * k * k <= budget) {
            paire_[l] = memoire(k * k * k);
            pris += k * k * k;
        }
    }
    // Stays true only when every locus got its one-parent table.
    en_bloc_ = true;
    for (std::size_t l = 0; l < sl; ++l) {
        en_bloc_ = en_bloc_ && !simple_[l].vide();
        classes_max_ = std::max(classes_max_, classes.nb_classes(static_cast<int>(l)));
    }
    // The number of entries preparer lays out for one offspring: every locus takes the width of
    // the widest.
    cases_bloc_ = static_cast<long long>(classes_max_) * loci;
    // Every offspring needs its factors with two unknown parents: made here
    // for every class, one locus a task.
    pour_blocs(loci, fils, 1, [&](long long d, long long f) {
        for (long long l = d; l < f; ++l)
            for (int c = 0; c < classes.nb_classes(static_cast<int>(l)); ++c)
                zero(static_cast<int>(l), c);
    });
}

// Fills t[j] with the chance that a parent of class c passes on allele j: each of its two alleles
// is read right with weight 1 - e or redrawn from the frequencies with weight e, and the two are
// averaged. With f[j] = 0.3 and e = 0.1, a parent carrying j once gives (0.93 + 0.03) / 2 = 0.48,
// and one carrying it twice 0.93.
void facteurs::transmission(int l, int c, double* t) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const int a1 = classes_.allele1(l, c), a2 = classes_.allele2(l, c);
    const double* f = freq_.prob1[sl].data();
    const double e = e_;
    const int n = freq_.nb_val[sl];
    for (int j = 0; j < n; ++j) {
        const double l1 = j == a1 ? f[j] * e + (1 - e) : f[j] * e;
        const double l2 = j == a2 ? f[j] * e + (1 - e) : f[j] * e;
        t[j] = (l1 + l2) / 2;
    }
}

// The same weights as transmission, but kept apart for the two alleles, because calculer must pair
// each with a different parent.
void facteurs::vecteurs(int l, int c, double* o1, double* o2) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const int a1 = classes_.allele1(l, c), a2 = classes_.allele2(l, c);
    const double* f = freq_.prob1[sl].data();
    const double e = e_;
    const int n = freq_.nb_val[sl];
    for (int j = 0; j < n; ++j) {
        o1[j] = j == a1 ? f[j] * e + (1 - e) : f[j] * e;
        o2[j] = j == a2 ? f[j] * e + (1 - e) : f[j] * e;
    }
}

// p and m hold nb_val transmission chances each. They may lie in the thread's scratch room, but
// only past its first 2n entries, which are overwritten here.
double facteurs::calculer(int l, int co, const double* p, const double* m) const {
    const int n = freq_.nb_val[static_cast<std::size_t>(l)];
    // The scratch room is laid out as o1, o2, then the callers' p and m, n entries each. Asking
    // for the same 4n as they did keeps their pointers valid.
    double* o1 = tampon(4 * static_cast<std::size_t>(n > 0 ? n : 1));
    double* o2 = o1 + n;
    vecteurs(l, co, o1, o2);
    // Sum over ordered pairs (j from the second parent, k from the first) of
    // the chance that the offspring shows them; j = k is counted once.
    double probi = 0.0;
    for (int j = 0; j < n; ++j) {
        const double mj = m[j];
        for (int k = 0; k < n; ++k) probi += (o1[j] * o2[k] + o1[k] * o2[j]) * mj * p[k];
        // At j = k the bracket above is twice o1[j] * o2[j], so one copy is taken off. For a 0/0
        // offspring with e = 0, p[0] = 0.5 and m[0] = 1, the loop adds 1 and this leaves 0.5.
        probi -= o1[j] * o2[j] * mj * p[j];
    }
    return probi;
}

double facteurs::zero(int l, int co) const {
    const memoire& t = zero_[static_cast<std::size_t>(l)];
    const std::size_t i = static_cast<std::size_t>(co);
    const double v = t.lire(i);
    // False only for NaN, the marker of an entry not computed; a build that assumes NaN never
    // occurs would break this test. Two threads may both miss the same entry, but they compute and
    // store the same value.
    if (v == v) return v;
    const double* u = inconnu_[static_cast<std::size_t>(l)].data();
    const double x = calculer(l, co, u, u);
    t.ecrire(i, x);
    return x;
}

// Factor of offspring class co with one parent of class cp, the other unknown. Rows go by
// offspring class: with k = 3, co = 1 and cp = 2 is entry 5.
double facteurs::simple(int l, int co, int cp) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const memoire& t = simple_[sl];
    const std::size_t k = static_cast<std::size_t>(classes_.nb_classes(l));
    const std::size_t i = static_cast<std::size_t>(co) * k + static_cast<std::size_t>(cp);
    if (!t.vide()) {
        const double v = t.lire(i);
        if (v == v) return v;
    }
    const int n = freq_.nb_val[sl];
    // Skips the first 2n entries, which calculer takes for itself.
    double* p = tampon(4 * static_cast<std::size_t>(n > 0 ? n : 1)) + 2 * n;
    transmission(l, cp, p);
    const double x = calculer(l, co, p, inconnu_[sl].data());
    if (!t.vide()) t.ecrire(i, x);
    return x;
}

double facteurs::paire(int l, int co, int cm, int cf) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const memoire& t = paire_[sl];
    const std::size_t k = static_cast<std::size_t>(classes_.nb_classes(l));
    // With k = 3, co = 1, cm = 2 and cf = 0 this is (3 + 2) * 3 + 0 = 15. Swapping the parents
    // gives another entry.
    const std::size_t i = (static_cast<std::size_t>(co) * k + static_cast<std::size_t>(cm)) * k +
                          static_cast<std::size_t>(cf);
    if (!t.vide()) {
        const double v = t.lire(i);
        if (v == v) return v;
    }
    const int n = freq_.nb_val[sl];
    double* p = tampon(4 * static_cast<std::size_t>(n > 0 ? n : 1)) + 2 * n;
    double* m = p + n;
    transmission(l, cm, p);
    transmission(l, cf, m);
    const double x = calculer(l, co, p, m);
    if (!t.vide()) t.ecrire(i, x);
    return x;
}

// x is the caller's buffer, reused between calls; on return it holds one factor per locus, as in
// the two functions below.
vraisemblance facteurs::vrais_zero(int o, std::vector<double>& x) const {
    const int loci = classes_.nb_loci();
    x.resize(static_cast<std::size_t>(loci));
    for (int l = 0; l < loci; ++l) x[static_cast<std::size_t>(l)] = zero(l, classes_.classe(o, l));
    return vraisemblance::produit(x.data(), loci);
}

vraisemblance facteurs::vrais_simple(int o, int c, std::vector<double>& x) const {
    const int loci = classes_.nb_loci();
    x.resize(static_cast<std::size_t>(loci));
    // One-byte classes are read straight from the two rows; other widths go through classe(), with
    // the same factors.
    switch (classes_.largeur()) {
    case 1: {
        const auto* lo = classes_.ligne<std::uint8_t>(o);
        const auto* lc = classes_.ligne<std::uint8_t>(c);
        for (int l = 0; l < loci; ++l) x[static_cast<std::size_t>(l)] = simple(l, lo[l], lc[l]);
        break;
    }
    default:
        for (int l = 0; l < loci; ++l)
            x[static_cast<std::size_t>(l)] =
                simple(l, classes_.classe(o, l), classes_.classe(c, l));
        break;
    }
    return vraisemblance::produit(x.data(), loci);
}

vraisemblance facteurs::vrais_paire(int o, int m, int f, std::vector<double>& x) const {
    const int loci = classes_.nb_loci();
    x.resize(static_cast<std::size_t>(loci));
    for (int l = 0; l < loci; ++l)
        x[static_cast<std::size_t>(l)] =
            paire(l, classes_.classe(o, l), classes_.classe(m, l), classes_.classe(f, l));
    return vraisemblance::produit(x.data(), loci);
}

void facteurs::preparer(int o, table_simple& t) const {
    const int loci = classes_.nb_loci();
    const std::size_t k = static_cast<std::size_t>(classes_max_);
    // Slots past a locus's own class count stay 0.0. The loop below does not visit them, so they
    // cannot set nuls or clear sages.
    t.f.assign(k * static_cast<std::size_t>(loci), 0.0);
    t.sages = true;
    t.nuls = false;
    for (int l = 0; l < loci; ++l) {
        const int co = classes_.classe(o, l);
        double* ligne = t.f.data() + k * static_cast<std::size_t>(l);
        for (int c = 0; c < classes_.nb_classes(l); ++c) {
            const double x = simple(l, co, c);
            ligne[c] = x;
            // Eight factors within these bounds multiply to between 2^-480 and 2^480, well inside
            // the range of a double, which is what lets produits rescale only every eight loci. A
            // NaN fails the comparison too. One class out of bounds clears the flag even if no
            // candidate has it.
            t.sages = t.sages && x >= 0x1p-60 && x <= 0x1p60;
            t.nuls = t.nuls || x == 0.0;
        }
    }
}

// C must be the width in which the classes are stored, and t.sages must hold. sortie[c] receives
// the product for individual rangs[c].
template <typename C>
void facteurs::produits(const table_simple& t, const int* rangs, int nb,
                        vraisemblance* sortie) const {
    const int loci = classes_.nb_loci();
    const std::size_t k = static_cast<std::size_t>(classes_max_);
    const double* f = t.f.data();
    int c = 0;
    // Four products side by side: each its own chain of multiplications in
    // locus order, brought back to scale every eight loci.
    for (; c + 4 <= nb; c += 4) {
        const C* l0 = classes_.ligne<C>(rangs[c]);
        const C* l1 = classes_.ligne<C>(rangs[c + 1]);
        const C* l2 = classes_.ligne<C>(rangs[c + 2]);
        const C* l3 = classes_.ligne<C>(rangs[c + 3]);
        vraisemblance p0(1.0), p1(1.0), p2(1.0), p3(1.0);
        for (int l = 0; l < loci;) {
            const int fin = std::min(loci, l + 8);
            for (; l < fin; ++l) {
                const double* ligne = f + k * static_cast<std::size_t>(l);
                p0.fois_sage(ligne[l0[l]]);
                p1.fois_sage(ligne[l1[l]]);
                p2.fois_sage(ligne[l2[l]]);
                p3.fois_sage(ligne[l3[l]]);
            }
            p0.recaler();
            p1.recaler();
            p2.recaler();
            p3.recaler();
        }
        sortie[c] = p0;
        sortie[c + 1] = p1;
        sortie[c + 2] = p2;
        sortie[c + 3] = p3;
    }
    // The last nb % 4 candidates, two of them when nb = 10. Multiplying and rescaling at the same
    // loci as above keeps a candidate's result independent of its place in the list.
    for (; c < nb; ++c) {
        const C* lc = classes_.ligne<C>(rangs[c]);
        vraisemblance p(1.0);
        for (int l = 0; l < loci;) {
            const int fin = std::min(loci, l + 8);
            for (; l < fin; ++l) p.fois_sage(f[k * static_cast<std::size_t>(l) + lc[l]]);
            p.recaler();
        }
        sortie[c] = p;
    }
}

// t must come from preparer for the offspring being scored. x is touched only on the careful path.
void facteurs::vrais_simples(const table_simple& t, const int* rangs, int nb, vraisemblance* sortie,
                             std::vector<double>& x) const {
    if (!t.sages) {
        // Some factor needs the careful product: one candidate at a time.
        const int loci = classes_.nb_loci();
        const std::size_t k = static_cast<std::size_t>(classes_max_);
        x.resize(static_cast<std::size_t>(loci));
        for (int c = 0; c < nb; ++c) {
            for (int l = 0; l < loci; ++l)
                x[static_cast<std::size_t>(l)] =
                    t.f[k * static_cast<std::size_t>(l) +
                        static_cast<std::size_t>(classes_.classe(rangs[c], l))];
            sortie[c] = vraisemblance::produit(x.data(), loci);
        }
        return;
    }
    switch (classes_.largeur()) {
    case 1:
        produits<std::uint8_t>(t, rangs, nb, sortie);
        break;
    case 2:
        produits<std::uint16_t>(t, rangs, nb, sortie);
        break;
    default:
        produits<std::uint32_t>(t, rangs, nb, sortie);
        break;
    }
}

// Tells only whether each candidate's product has a zero factor: 1.0 here marks a product without
// one and is not its likelihood.
void facteurs::nuls_ou_non(const table_simple& t, const int* rangs, int nb,
                           vraisemblance* sortie) const {
    const int loci = classes_.nb_loci();
    const std::size_t k = static_cast<std::size_t>(classes_max_);
    for (int c = 0; c < nb; ++c) {
        bool nul = false;
        // When no factor of the offspring is zero, t.nuls ends the loop before any class is read.
        for (int l = 0; t.nuls && l < loci && !nul; ++l)
            nul = t.f[k * static_cast<std::size_t>(l) +
                      static_cast<std::size_t>(classes_.classe(rangs[c], l))] == 0.0;
        sortie[c] = nul ? vraisemblance() : vraisemblance(1.0);
    }
}
