#include "kernels/packed.h"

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

// The same for value loci [debut, fin), by their alleles.
NOYAU int par_valeurs(const int* o, const int* c, int debut, int fin, int compte, int max) {
    for (int k = debut; k < fin && compte <= max; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1], x = c[2 * k], y = c[2 * k + 1];
        if (a == manquant || b == manquant || x == manquant || y == manquant) continue;
        if (x != a && x != b && y != a && y != b) ++compte;
    }
    return compte;
}

template <typename T>
NOYAU int balayer_corps(const genotypes& g, int o, int debut, int fin, int saut, int max,
                        passant* sortie) {
    const int w = g.mots();
    const int ne = g.nb_ensembles();
    const int nv = g.nb_valeurs();
    const std::uint64_t* to = g.tete(o);
    const std::uint64_t oa = to[0], ob = to[1];
    const std::uint64_t* ro = g.reste(o);
    const T* eo = ne > 0 ? g.ensembles<T>(o) : nullptr;
    const int* vo = g.valeurs(o);
    int k = 0;
    for (int c = debut; c < fin; ++c) {
        if (c == saut) continue;
        int e = 0;
        if (w > 0) {
            const std::uint64_t* t = g.tete(c);
            e = popc((oa & t[1]) | (ob & t[0]));
            if (e > max) continue;
            if (w > 1) {
                const std::uint64_t* rc = g.reste(c);
                for (int m = 0; m < w - 1 && e <= max; ++m)
                    e += popc((ro[2 * m] & rc[2 * m + 1]) | (ro[2 * m + 1] & rc[2 * m]));
                if (e > max) continue;
            }
        }
        if (ne > 0) {
            e = par_ensembles(eo, g.ensembles<T>(c), ne, e, max);
            if (e > max) continue;
        }
        if (nv > ne) {
            e = par_valeurs(vo, g.valeurs(c), ne, nv, e, max);
        }
        if (e > max) continue; // also every candidate when max is below 0
        sortie[k++] = {c, e};
    }
    return k;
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

template <typename T> balayage balayer_pour(bool instruction) {
    return instruction ? balayer_popcnt<T> : balayer_base<T>;
}

// The homozygote planes (homA, homB) of word m of rank r.
const std::uint64_t* homozygotes(const genotypes& g, int r, int m) {
    return m == 0 ? g.tete(r) : g.reste(r) + 2 * (m - 1);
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
        const std::uint64_t* ho = homozygotes(g, o, m);
        const std::uint64_t* hc = homozygotes(g, c, m);
        const std::uint64_t oa = po[3 * m], ob = po[3 * m + 1];
        const std::uint64_t ca = pc[3 * m], cb = pc[3 * m + 1];
        // One for each allele of the offspring's that the candidate carries,
        // a second where both are the same homozygote or both heterozygous.
        const std::uint64_t un = (oa & ca) | (ob & cb);
        const std::uint64_t deux = (ho[0] & hc[0]) | (ho[1] & hc[1]) | (oa & ob & ca & cb);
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

bool a_popcnt() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt");
}

noyaux choisir_noyaux(const genotypes& g) {
    return choisir_noyaux(g, a_popcnt());
}

noyaux choisir_noyaux(const genotypes& g, bool instruction) {
    noyaux k{};
    switch (g.largeur()) {
    case 1:
        k.balayer = balayer_pour<std::uint8_t>(instruction);
        break;
    case 2:
        k.balayer = balayer_pour<std::uint16_t>(instruction);
        break;
    case 4:
        k.balayer = balayer_pour<std::uint32_t>(instruction);
        break;
    default:
        k.balayer = balayer_pour<std::uint64_t>(instruction);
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
        const std::uint64_t* h = homozygotes(g, c, m);
        x[2 * m] = h[0] & k1[m];
        x[2 * m + 1] = h[1] & k2[m];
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
