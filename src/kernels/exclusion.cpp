// Compatibility tests between an offspring (this) and candidate parents: the
// date test and the genetic exclusion counts. They run for every offspring
// against every candidate and every candidate pair, so they allocate nothing
// and stop scanning loci as soon as the count is past max_incomp.
#include "kernels/exclusion.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "config.h"

namespace {
constexpr int manquant = -1;

// The loci at which offspring o and candidate c (two alleles per locus)
// share no allele, loci with a missing allele skipped, counting stopped
// once past max.
int incompatibles(const int* o, const int* c, int nb, int max) {
    int compte = 0;
    for (int k = 0; k < nb && compte <= max; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1];
        const int x = c[2 * k], y = c[2 * k + 1];
        if (a == manquant || b == manquant || x == manquant || y == manquant) continue;
        if (x != a && x != b && y != a && y != b) ++compte;
    }
    return compte;
}
} // namespace

int individu::test_date(const individu& ind, char sex) const {
    if (sex == 'F')
        return dates_compatibles(birth, death, ind.birth, ind.death, settings.mother_min_age,
                                 settings.mother_min_survival, settings.mother_max_age);
    if (sex == 'M')
        return dates_compatibles(birth, death, ind.birth, ind.death, settings.father_min_age,
                                 settings.father_min_survival, settings.father_max_age);
    return 1;
}

int individu::exclusion(const individu& ind) const {
    assert(typage.size() >= 2 * static_cast<std::size_t>(nb_loci > 0 ? nb_loci : 0));
    assert(ind.typage.size() >= 2 * static_cast<std::size_t>(nb_loci > 0 ? nb_loci : 0));
    return incompatibles(typage.data(), ind.typage.data(), settings.locus_count,
                         settings.max_incompatible);
}

exclusions::exclusions(const std::vector<individu>& pop)
    : nb_loci_(settings.locus_count > 0 ? settings.locus_count : 0),
      max_incomp_(settings.max_incompatible) {
    const std::size_t loci = static_cast<std::size_t>(nb_loci_);
    // The allele values of each locus, each given the bit of its position.
    std::vector<std::vector<int>> alleles(loci);
    std::size_t plus = 0;
    for (std::size_t k = 0; k < loci && plus <= 64; ++k) {
        std::unordered_map<int, int> vus;
        for (const individu& ind : pop)
            for (std::size_t c = 0; c < 2; ++c) {
                const int v = ind.typage[2 * k + c];
                if (v != manquant && vus.emplace(v, 0).second) alleles[k].push_back(v);
            }
        plus = std::max(plus, alleles[k].size());
    }
    if (plus <= 8)
        remplir(b8_, pop, alleles);
    else if (plus <= 16)
        remplir(b16_, pop, alleles);
    else if (plus <= 32)
        remplir(b32_, pop, alleles);
    else if (plus <= 64)
        remplir(b64_, pop, alleles);
    else {
        alleles_.reserve(pop.size() * 2 * loci);
        for (const individu& ind : pop)
            alleles_.insert(alleles_.end(), ind.typage.begin(),
                            ind.typage.begin() + static_cast<std::ptrdiff_t>(2 * loci));
    }
}

template <typename T>
void exclusions::remplir(std::vector<T>& bits, const std::vector<individu>& pop,
                         const std::vector<std::vector<int>>& alleles) {
    const std::size_t loci = alleles.size();
    std::vector<std::unordered_map<int, T>> bit(loci);
    for (std::size_t k = 0; k < loci; ++k)
        for (std::size_t r = 0; r < alleles[k].size(); ++r)
            bit[k].emplace(alleles[k][r], static_cast<T>(T{1} << r));
    bits.resize(pop.size() * loci);
    for (std::size_t i = 0; i < pop.size(); ++i)
        for (std::size_t k = 0; k < loci; ++k) {
            const int a = pop[i].typage[2 * k], b = pop[i].typage[2 * k + 1];
            bits[i * loci + k] = a == manquant || b == manquant
                                     ? static_cast<T>(~T{0})
                                     : static_cast<T>(bit[k][a] | bit[k][b]);
        }
}

int exclusions::par_alleles(int i, int j) const {
    const std::size_t largeur = 2 * static_cast<std::size_t>(nb_loci_);
    return incompatibles(alleles_.data() + largeur * static_cast<std::size_t>(i),
                         alleles_.data() + largeur * static_cast<std::size_t>(j), nb_loci_,
                         max_incomp_);
}

int individu::exclusion2(const individu& mere, const individu& pere) const {
    const int n = settings.locus_count;
    assert(typage.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    assert(mere.typage.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    assert(pere.typage.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    const int* o = typage.data();
    const int* m = mere.typage.data();
    const int* p = pere.typage.data();
    const int max = settings.max_incompatible;
    int score = 0;
    for (int k = 0; k < n && score <= max; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1];
        const int x = m[2 * k], y = m[2 * k + 1];
        const int z = p[2 * k], t = p[2 * k + 1];
        // A parent with a missing allele can transmit anything.
        const bool mere_libre = x == manquant || y == manquant;
        const bool pere_libre = z == manquant || t == manquant;
        // a1/b1: the allele can come from the mother; a2/b2: from the father.
        int a1 = 1, a2 = 1, b1 = 1, b2 = 1;
        if (a != manquant) {
            a1 = (x == a || y == a || mere_libre) ? 1 : 0;
            a2 = (z == a || t == a || pere_libre) ? 1 : 0;
        }
        if (b != manquant) {
            b1 = (x == b || y == b || mere_libre) ? 1 : 0;
            b2 = (z == b || t == b || pere_libre) ? 1 : 0;
        }
        if (a1 + a2 + b1 + b2 == 0) {
            score += 2;
        } else if (a1 * b2 + a2 * b1 == 0) {
            score += 1;
        }
    }
    return score;
}

int individu::genes_communs(const individu& ind) const {
    const int n = settings.locus_count;
    assert(typage.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    assert(ind.typage.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    const int* o = typage.data();
    const int* c = ind.typage.data();
    int total = 0;
    for (int k = 0; k < n; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1];
        const int x = c[2 * k], y = c[2 * k + 1];
        // ta, tb: 1 when the allele matches x, plus 2 when it matches y.
        int ta = 0, tb = 0;
        if (a != manquant) {
            if (a == x) ta = 1;
            if (a == y) ta += 2;
        }
        if (b != manquant) {
            if (b == x) tb = 1;
            if (b == y) tb += 2;
        }
        if (ta + tb == 0) {
            // nothing shared
        } else if (ta == 3 && tb == 3) {
            total += 2;
        } else if (ta == tb || ta == 0 || tb == 0) {
            total += 1;
        } else {
            total += 2;
        }
    }
    return total;
}
