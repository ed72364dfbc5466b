#include "kernels/packed.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace {
constexpr int manquant = -1;

// The kernels are written once, inline, and compiled twice: for any x86-64
// and for processors with the popcount instruction, chosen at run time.
#define NOYAU [[gnu::always_inline]] inline

NOYAU int popc(std::uint64_t x) {
    return std::popcount(x);
}

// Loci at which the sets of allele bits o and c share nothing, added to
// `compte` block by block until past max.
template <typename T> NOYAU int par_ensembles(const T* o, const T* c, int m, int compte, int max) {
    int k = 0;
    for (; k + 8 <= m; k += 8) {
        int bloc = 0;
        for (int u = 0; u < 8; ++u) bloc += (o[k + u] & c[k + u]) == 0;
        compte += bloc;
        if (compte > max) return compte;
    }
    for (; k < m; ++k) compte += (o[k] & c[k]) == 0;
    return compte;
}

#define AVX512 gnu::target("popcnt,avx512f,avx512bw,avx512vpopcntdq")

// par_ensembles on 512-bit registers: 64 bytes of allele sets a step.
template <typename T>
[[AVX512]] int par_ensembles_512(const T* o, const T* c, int m, int compte, int max) {
    constexpr int pas = 64 / static_cast<int>(sizeof(T));
    for (int k = 0; k < m; k += pas) {
        const int n = std::min(pas, m - k);
        const std::uint64_t valide = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        std::uint64_t commun;
        if constexpr (sizeof(T) == 1) {
            const __m512i a = _mm512_maskz_loadu_epi8(valide, o + k);
            commun = _mm512_test_epi8_mask(a, _mm512_maskz_loadu_epi8(valide, c + k));
        } else if constexpr (sizeof(T) == 2) {
            const __mmask32 v = static_cast<__mmask32>(valide);
            const __m512i a = _mm512_maskz_loadu_epi16(v, o + k);
            commun = _mm512_test_epi16_mask(a, _mm512_maskz_loadu_epi16(v, c + k));
        } else if constexpr (sizeof(T) == 4) {
            const __mmask16 v = static_cast<__mmask16>(valide);
            const __m512i a = _mm512_maskz_loadu_epi32(v, o + k);
            commun = _mm512_test_epi32_mask(a, _mm512_maskz_loadu_epi32(v, c + k));
        } else {
            const __mmask8 v = static_cast<__mmask8>(valide);
            const __m512i a = _mm512_maskz_loadu_epi64(v, o + k);
            commun = _mm512_test_epi64_mask(a, _mm512_maskz_loadu_epi64(v, c + k));
        }
        compte += std::popcount(valide & ~commun);
        if (compte > max) return compte;
    }
    return compte;
}

// The same for value loci [debut, fin), by their alleles.
NOYAU int par_valeurs(const int* o, const int* c, int debut, int fin, int compte, int max) {
    for (int k = debut; k < fin && compte <= max; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1], x = c[2 * k], y = c[2 * k + 1];
        if (a == manquant || b == manquant || x == manquant || y == manquant) continue;
        if (x != a && x != b && y != a && y != b) ++compte;
    }
    return compte;
}

// What follows the first words (genotypes::mots_plans) for candidate c, whose count over them
// is e (at most max): the other biallelic words, the allele sets and the
// value loci, each stopping once the count is past max.
template <typename T, bool V>
NOYAU int suite(const genotypes& g, const std::uint64_t* ro, const T* eo, const int* vo, int c,
                int e, int max) {
    const int w = g.mots();
    constexpr int premiers = static_cast<int>(genotypes::mots_plans);
    if (w > premiers) {
        const std::uint64_t* rc = g.reste(c);
        for (int m = premiers - 1; m < w - 1 && e <= max; ++m)
            e += popc((ro[2 * m] & rc[2 * m + 1]) | (ro[2 * m + 1] & rc[2 * m]));
        if (e > max) return e;
    }
    const int ne = g.nb_ensembles();
    if (ne > 0) {
        if constexpr (V)
            e = par_ensembles_512(eo, g.ensembles<T>(c), ne, e, max);
        else
            e = par_ensembles(eo, g.ensembles<T>(c), ne, e, max);
        if (e > max) return e;
    }
    const int nv = g.nb_valeurs();
    if (nv > ne) e = par_valeurs(vo, g.valeurs(c), ne, nv, e, max);
    return e;
}

// The offspring's side of a scan: its first words and where the rest of
// its genotype lies.
template <typename T> struct cote {
    std::uint64_t a0, b0, a1, b1, a2, b2;
    const std::uint64_t* ro;
    const T* eo;
    const int* vo;
    cote(const genotypes& g, int o)
        : a0(g.plan(0)[o]), b0(g.plan(1)[o]), a1(g.plan(2)[o]), b1(g.plan(3)[o]), a2(g.plan(4)[o]),
          b2(g.plan(5)[o]), ro(g.reste(o)), eo(g.nb_ensembles() > 0 ? g.ensembles<T>(o) : nullptr),
          vo(g.valeurs(o)) {}
};

// Candidates c of [debut, fin) one by one. The first words (mots_plans) are counted
// together, from the planes across the ranks, with one test after them.
// V: the allele sets compared on 512-bit registers.
template <typename T, bool V>
NOYAU int balayer_un_a_un(const genotypes& g, const cote<T>& x, int debut, int fin, int saut,
                          int max, passant* sortie, int k) {
    if (g.mots() == 0) {
        for (int c = debut; c < fin; ++c) {
            if (c == saut) continue;
            const int e = suite<T, V>(g, x.ro, x.eo, x.vo, c, 0, max);
            if (e <= max) sortie[k++] = {c, e};
        }
        return k;
    }
    const std::uint64_t *A0 = g.plan(0), *B0 = g.plan(1), *A1 = g.plan(2), *B1 = g.plan(3);
    const std::uint64_t *A2 = g.plan(4), *B2 = g.plan(5);
    for (int c = debut; c < fin; ++c) {
        if (c == saut) continue;
        int e = popc((x.a0 & B0[c]) | (x.b0 & A0[c])) + popc((x.a1 & B1[c]) | (x.b1 & A1[c])) +
                popc((x.a2 & B2[c]) | (x.b2 & A2[c]));
        if (e > max) continue;
        e = suite<T, V>(g, x.ro, x.eo, x.vo, c, e, max);
        if (e > max) continue; // also every candidate when max is below 0
        sortie[k++] = {c, e};
    }
    return k;
}

template <typename T>
NOYAU int balayer_corps(const genotypes& g, int o, int debut, int fin, int saut, int max,
                        passant* sortie) {
    return balayer_un_a_un<T, false>(g, cote<T>(g, o), debut, fin, saut, max, sortie, 0);
}

NOYAU int paires_corps(const std::uint64_t* xm, const std::uint64_t* xf, int nb, int mots,
                       int limite, int* positions, int* s) {
    int k = 0;
    const std::size_t pas = 2 * static_cast<std::size_t>(mots);
    for (int f = 0; f < nb; ++f) {
        const std::uint64_t* x = xf + pas * static_cast<std::size_t>(f);
        int somme = 0;
        for (int m = 0; m < mots && somme <= limite; ++m)
            somme += popc((xm[2 * m] & x[2 * m]) | (xm[2 * m + 1] & x[2 * m + 1]));
        if (somme <= limite) {
            positions[k] = f;
            s[k] = somme;
            ++k;
        }
    }
    return k;
}

template <typename T>
int balayer_base(const genotypes& g, int o, int debut, int fin, int saut, int max,
                 passant* sortie) {
    return balayer_corps<T>(g, o, debut, fin, saut, max, sortie);
}
template <typename T>
[[gnu::target("popcnt")]] int balayer_popcnt(const genotypes& g, int o, int debut, int fin,
                                             int saut, int max, passant* sortie) {
    return balayer_corps<T>(g, o, debut, fin, saut, max, sortie);
}
int paires_base(const std::uint64_t* xm, const std::uint64_t* xf, int nb, int mots, int limite,
                int* positions, int* s) {
    return paires_corps(xm, xf, nb, mots, limite, positions, s);
}
[[gnu::target("popcnt")]] int paires_popcnt(const std::uint64_t* xm, const std::uint64_t* xf,
                                            int nb, int mots, int limite, int* positions, int* s) {
    return paires_corps(xm, xf, nb, mots, limite, positions, s);
}

// Counts over the first `mots` words of the eight candidates from rank c.
[[AVX512, gnu::always_inline]] inline __m512i
compter_8(const __m512i* o, const std::uint64_t* const* P, int c, int mots) {
    __m512i e = _mm512_setzero_si512();
    for (int m = 0; m < mots; ++m) {
        const __m512i u =
            _mm512_or_si512(_mm512_and_si512(o[2 * m], _mm512_loadu_si512(P[2 * m + 1] + c)),
                            _mm512_and_si512(o[2 * m + 1], _mm512_loadu_si512(P[2 * m] + c)));
        e = _mm512_add_epi64(e, _mm512_popcnt_epi64(u));
    }
    return e;
}

// Eight candidates at a time over the first words (AVX-512 with the
// 64-bit popcount): a mask of those within max, then the rest one by one.
template <typename T>
[[AVX512]] int balayer_avx512(const genotypes& g, int o, int debut, int fin, int saut, int max,
                              passant* sortie) {
    const cote<T> x(g, o);
    if (g.mots() == 0) return balayer_un_a_un<T, true>(g, x, debut, fin, saut, max, sortie, 0);
    constexpr std::size_t np = 2 * genotypes::mots_plans;
    // The words there are, up to mots_plans.
    const int mots = std::min(g.mots(), static_cast<int>(genotypes::mots_plans));
    const std::uint64_t* P[np];
    __m512i ov[np];
    for (std::size_t k = 0; k < np; ++k) {
        P[k] = g.plan(static_cast<int>(k));
        ov[k] = _mm512_set1_epi64(static_cast<long long>(g.plan(static_cast<int>(k))[o]));
    }
    const __m512i vmax = _mm512_set1_epi64(max);
    // The candidates within max over the first words of a stretch of
    // ranks are listed first, and the rest of their genotypes asked for;
    // they are finished once those are on their way to the cache.
    constexpr int etendue = 512;
    int rangs[etendue];
    int comptes_[etendue];
    alignas(64) long long comptes[8];
    const bool loin = g.mots() > static_cast<int>(genotypes::mots_plans);
    const bool ensembles = g.nb_ensembles() > 0;
    int k = 0;
    int c = debut;
    while (c + 8 <= fin) {
        const int bout = std::min(fin, c + etendue);
        int nb = 0;
        for (; c + 8 <= bout; c += 8) {
            const __m512i e = compter_8(ov, P, c, mots);
            unsigned passe = _mm512_cmple_epi64_mask(e, vmax);
            if (passe == 0) continue;
            _mm512_store_si512(comptes, e);
            for (; passe != 0; passe &= passe - 1) {
                const int j = std::countr_zero(passe);
                const int cc = c + j;
                if (loin)
                    _mm_prefetch(reinterpret_cast<const char*>(g.reste(cc) +
                                                               2 * (genotypes::mots_plans - 1)),
                                 _MM_HINT_T0);
                if (ensembles)
                    _mm_prefetch(reinterpret_cast<const char*>(g.ensembles<T>(cc)), _MM_HINT_T0);
                rangs[nb] = cc;
                comptes_[nb] = static_cast<int>(comptes[j]);
                ++nb;
            }
        }
        for (int q = 0; q < nb; ++q) {
            const int cc = rangs[q];
            if (cc == saut) continue;
            const int ec = suite<T, true>(g, x.ro, x.eo, x.vo, cc, comptes_[q], max);
            if (ec <= max) sortie[k++] = {cc, ec};
        }
    }
    return balayer_un_a_un<T, true>(g, x, c, fin, saut, max, sortie, k);
}

template <typename T> balayage balayer_pour(jeu j) {
    return j == jeu::avx512   ? balayer_avx512<T>
           : j == jeu::popcnt ? balayer_popcnt<T>
                              : balayer_base<T>;
}

// Shared alleles at one locus, as individu::genes_communs counts them.
int communs_locus(int a, int b, int x, int y) {
    int ta = 0, tb = 0;
    if (a != manquant) {
        if (a == x) ta = 1;
        if (a == y) ta += 2;
    }
    if (b != manquant) {
        if (b == x) tb = 1;
        if (b == y) tb += 2;
    }
    if (ta + tb == 0) return 0;
    if (ta == 3 && tb == 3) return 2;
    if (ta == tb || ta == 0 || tb == 0) return 1;
    return 2;
}
NOYAU int communs_corps(const genotypes& g, int o, int c) {
    int total = 0;
    const std::uint64_t* po = g.porte(o);
    const std::uint64_t* pc = g.porte(c);
    for (int m = 0; m < g.mots(); ++m) {
        const genotypes::homozygotes ho = g.homs(o, m), hc = g.homs(c, m);
        const std::uint64_t oa = po[3 * m], ob = po[3 * m + 1];
        const std::uint64_t ca = pc[3 * m], cb = pc[3 * m + 1];
        // One for each allele of the offspring's that the candidate carries,
        // a second where both are the same homozygote or both heterozygous.
        const std::uint64_t un = (oa & ca) | (ob & cb);
        const std::uint64_t deux = (ho.a & hc.a) | (ho.b & hc.b) | (oa & ob & ca & cb);
        total += popc(un) + popc(deux);
    }
    const int* vo = g.valeurs(o);
    const int* vc = g.valeurs(c);
    for (int k = 0; k < g.nb_valeurs(); ++k)
        total += communs_locus(vo[2 * k], vo[2 * k + 1], vc[2 * k], vc[2 * k + 1]);
    return total;
}

int communs_base(const genotypes& g, int o, int c) {
    return communs_corps(g, o, c);
}
[[gnu::target("popcnt")]] int communs_popcnt(const genotypes& g, int o, int c) {
    return communs_corps(g, o, c);
}
} // namespace

jeu meilleur_jeu() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("popcnt"))
        return jeu::avx512;
    return __builtin_cpu_supports("popcnt") ? jeu::popcnt : jeu::base;
}

noyaux choisir_noyaux(const genotypes& g) {
    return choisir_noyaux(g, meilleur_jeu());
}

noyaux choisir_noyaux(const genotypes& g, jeu j) {
    const bool instruction = j != jeu::base;
    noyaux k{};
    switch (g.largeur()) {
    case 1:
        k.balayer = balayer_pour<std::uint8_t>(j);
        break;
    case 2:
        k.balayer = balayer_pour<std::uint16_t>(j);
        break;
    case 4:
        k.balayer = balayer_pour<std::uint32_t>(j);
        break;
    default:
        k.balayer = balayer_pour<std::uint64_t>(j);
        break;
    }
    k.paires = instruction ? paires_popcnt : paires_base;
    k.communs = instruction ? communs_popcnt : communs_base;
    return k;
}

void masques_paire(const genotypes& g, int o, std::uint64_t* k1, std::uint64_t* k2) {
    const std::uint64_t* p = g.porte(o);
    for (int m = 0; m < g.mots(); ++m) {
        const std::uint64_t a = p[3 * m], b = p[3 * m + 1], plein = p[3 * m + 2];
        const std::uint64_t ab = a & b;
        k1[m] = ab | (b & ~a & ~plein);
        k2[m] = ab | (a & ~b & ~plein);
    }
}

void plans_paire(const genotypes& g, int o, int c, const std::uint64_t* k1, const std::uint64_t* k2,
                 std::uint64_t* x) {
    const int w = g.mots();
    for (int m = 0; m < w; ++m) {
        const genotypes::homozygotes h = g.homs(c, m);
        x[2 * m] = h.a & k1[m];
        x[2 * m + 1] = h.b & k2[m];
    }
    const int total = g.mots_paire();
    for (int m = w; m < total; ++m) x[2 * m] = x[2 * m + 1] = 0;
    const int* vo = g.valeurs(o);
    const int* vc = g.valeurs(c);
    for (int k = 0; k < g.nb_valeurs(); ++k) {
        const int px = vc[2 * k], py = vc[2 * k + 1];
        if (px == manquant || py == manquant) continue; // a parent with a gap gives anything
        const int a = vo[2 * k], b = vo[2 * k + 1];
        bool x1 = false, x2 = false;
        if (a != manquant && b != manquant) {
            if (a == b) continue;
            const bool porte_a = px == a || py == a, porte_b = px == b || py == b;
            x1 = porte_a && !porte_b;
            x2 = porte_b && !porte_a;
        } else if (a != manquant || b != manquant) {
            const int seul = a != manquant ? a : b;
            x1 = px != seul && py != seul;
        }
        const std::size_t mot = static_cast<std::size_t>(w + k / 64);
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        if (x1) x[2 * mot] |= bit;
        if (x2) x[2 * mot + 1] |= bit;
    }
}
