#include "genotypes.h"

#include <algorithm>
#include <numeric>
#include <type_traits>
#include <unordered_map>

#include "likelihood.h"
#include "parallele.h"

namespace {
constexpr int manquant = -1;

// What the table says about one locus: its alleles in order of first
// appearance, and how much it tells unrelated individuals apart.
struct locus_vu {
    std::vector<int> alleles;
    double pouvoir = 0.0;
};

// Position of allele x in the list, appending it when new. Lists of a few
// alleles are searched in order; a locus with many is given an index.
struct liste_alleles {
    std::vector<int> alleles;
    std::vector<long long> copies;
    std::unordered_map<int, std::size_t> index;

    std::size_t position(int x) {
        if (index.empty()) {
            for (std::size_t k = 0; k < alleles.size(); ++k)
                if (alleles[k] == x) return k;
        } else {
            const auto it = index.find(x);
            if (it != index.end()) return it->second;
        }
        alleles.push_back(x);
        copies.push_back(0);
        if (!index.empty() || alleles.size() > 64) {
            if (index.empty())
                for (std::size_t k = 0; k < alleles.size(); ++k) index.emplace(alleles[k], k);
            else
                index.emplace(x, alleles.size() - 1);
        }
        return alleles.size() - 1;
    }
};

locus_vu examiner(const std::vector<individu>& pop, std::size_t l) {
    liste_alleles liste;
    long long aa = 0, bb = 0; // homozygotes of the first and the second allele
    for (const individu& ind : pop) {
        const int a = ind.typage[2 * l], b = ind.typage[2 * l + 1];
        std::size_t pa = 0;
        if (a != manquant) ++liste.copies[pa = liste.position(a)];
        if (b != manquant) {
            const std::size_t pb = liste.position(b);
            ++liste.copies[pb];
            if (a == b) {
                if (pa == 0) ++aa;
                if (pa == 1) ++bb;
            }
        }
    }
    locus_vu v;
    const double n = static_cast<double>(pop.size());
    if (liste.alleles.size() <= 2) {
        // Chance that two individuals drawn at random are opposite
        // homozygotes: the one way a biallelic locus excludes.
        v.pouvoir =
            n > 0 ? 2.0 * (static_cast<double>(aa) / n) * (static_cast<double>(bb) / n) : 0.0;
    } else {
        long long total = 0;
        for (const long long c : liste.copies) total += c;
        double somme = 0.0;
        for (const long long c : liste.copies) {
            const double f = static_cast<double>(c) / static_cast<double>(total);
            somme += f * f;
        }
        v.pouvoir = 1.0 - somme; // expected heterozygosity
    }
    v.alleles = std::move(liste.alleles);
    return v;
}

// Loci in decreasing power, ties in locus order.
void trier(std::vector<int>& loci, const std::vector<locus_vu>& vus) {
    std::stable_sort(loci.begin(), loci.end(), [&](int x, int y) {
        return vus[static_cast<std::size_t>(x)].pouvoir > vus[static_cast<std::size_t>(y)].pouvoir;
    });
}
} // namespace

genotypes::genotypes(const std::vector<individu>& pop, const std::vector<int>& ordre, int nb_loci,
                     int fils)
    : n_(static_cast<int>(ordre.size())), ordre_(ordre), rang_(pop.size(), -1) {
    for (int r = 0; r < n_; ++r)
        rang_[static_cast<std::size_t>(ordre_[static_cast<std::size_t>(r)])] = r;
    const std::size_t loci = static_cast<std::size_t>(std::max(0, nb_loci));

    std::vector<locus_vu> vus(loci);
    pour_blocs(static_cast<long long>(loci), fils, 1, [&](long long d, long long f) {
        for (long long l = d; l < f; ++l)
            vus[static_cast<std::size_t>(l)] = examiner(pop, static_cast<std::size_t>(l));
    });
    std::vector<int> multi, larges;
    for (std::size_t l = 0; l < loci; ++l) {
        const std::size_t k = vus[l].alleles.size();
        if (k <= 2)
            loci_bi_.push_back(static_cast<int>(l));
        else if (k <= 64)
            multi.push_back(static_cast<int>(l));
        else
            larges.push_back(static_cast<int>(l));
    }
    trier(loci_bi_, vus);
    trier(multi, vus);
    mots_ = static_cast<int>((loci_bi_.size() + 63) / 64);
    nb_ens_ = static_cast<int>(multi.size());
    loci_val_ = multi;
    loci_val_.insert(loci_val_.end(), larges.begin(), larges.end());
    nb_val_ = static_cast<int>(loci_val_.size());

    const std::size_t n = static_cast<std::size_t>(n_);
    const std::size_t w = static_cast<std::size_t>(mots_);
    tete_.assign(2 * n, 0);
    reste_.assign(2 * (w > 0 ? w - 1 : 0) * n, 0);
    porte_.assign(3 * w * n, 0);
    valeurs_.assign(2 * static_cast<std::size_t>(nb_val_) * n, manquant);

    pour_blocs(n_, fils, 256, [&](long long d, long long f) {
        for (long long r = d; r < f; ++r) {
            const individu& ind =
                pop[static_cast<std::size_t>(ordre_[static_cast<std::size_t>(r)])];
            const std::size_t sr = static_cast<std::size_t>(r);
            std::uint64_t* p = porte_.data() + 3 * w * sr;
            for (std::size_t b = 0; b < loci_bi_.size(); ++b) {
                const std::size_t l = static_cast<std::size_t>(loci_bi_[b]);
                const std::vector<int>& al = vus[l].alleles;
                const int x = ind.typage[2 * l], y = ind.typage[2 * l + 1];
                const bool a = !al.empty() && (x == al[0] || y == al[0]);
                const bool bb = al.size() > 1 && (x == al[1] || y == al[1]);
                const bool plein = x != manquant && y != manquant;
                const std::size_t mot = b / 64;
                const std::uint64_t bit = std::uint64_t{1} << (b % 64);
                if (a) p[3 * mot] |= bit;
                if (bb) p[3 * mot + 1] |= bit;
                if (plein) p[3 * mot + 2] |= bit;
                std::uint64_t* hom = mot == 0 ? tete_.data() + 2 * sr
                                              : reste_.data() + 2 * (w - 1) * sr + 2 * (mot - 1);
                if (plein && a && !bb) hom[0] |= bit;
                if (plein && bb && !a) hom[1] |= bit;
            }
            int* v = valeurs_.data() + 2 * static_cast<std::size_t>(nb_val_) * sr;
            for (std::size_t m = 0; m < loci_val_.size(); ++m) {
                const std::size_t l = static_cast<std::size_t>(loci_val_[m]);
                v[2 * m] = ind.typage[2 * l];
                v[2 * m + 1] = ind.typage[2 * l + 1];
            }
        }
    });

    std::vector<std::vector<int>> listes;
    std::size_t plus = 0;
    for (const int l : multi) {
        listes.push_back(vus[static_cast<std::size_t>(l)].alleles);
        plus = std::max(plus, listes.back().size());
    }
    largeur_ = plus <= 8 ? 1 : plus <= 16 ? 2 : plus <= 32 ? 4 : 8;
    if (largeur_ == 1) remplir_ensembles(ens8_, pop, listes, fils);
    if (largeur_ == 2) remplir_ensembles(ens16_, pop, listes, fils);
    if (largeur_ == 4) remplir_ensembles(ens32_, pop, listes, fils);
    if (largeur_ == 8) remplir_ensembles(ens64_, pop, listes, fils);
}

template <typename T>
void genotypes::remplir_ensembles(std::vector<T>& v, const std::vector<individu>& pop,
                                  const std::vector<std::vector<int>>& listes, int fils) {
    const std::size_t m = listes.size();
    v.assign(m * static_cast<std::size_t>(n_), 0);
    if (m == 0) return;
    pour_blocs(n_, fils, 256, [&](long long d, long long f) {
        for (long long r = d; r < f; ++r) {
            const std::size_t sr = static_cast<std::size_t>(r);
            const individu& ind = pop[static_cast<std::size_t>(ordre_[sr])];
            for (std::size_t k = 0; k < m; ++k) {
                const std::size_t l = static_cast<std::size_t>(loci_val_[k]);
                const int a = ind.typage[2 * l], b = ind.typage[2 * l + 1];
                T ens = static_cast<T>(~T{0});
                if (a != manquant && b != manquant) {
                    ens = 0;
                    const std::vector<int>& al = listes[k];
                    for (std::size_t x = 0; x < al.size(); ++x)
                        if (al[x] == a || al[x] == b) ens = static_cast<T>(ens | (T{1} << x));
                }
                v[sr * m + k] = ens;
            }
        }
    });
}

namespace {
// The classes of one locus: the position of an allele value in the
// frequency list (its size for a missing value), and the number of each
// unordered pair of positions, in order of first appearance.
class dictionnaire {
  public:
    explicit dictionnaire(const std::vector<int>& liste)
        : liste_(liste), na_(static_cast<int>(liste.size())) {
        if (na_ > 16)
            for (int k = 0; k < na_; ++k) index_.emplace(liste_[static_cast<std::size_t>(k)], k);
        if (na_ <= 64) dense_.assign(static_cast<std::size_t>((na_ + 1) * (na_ + 1)), -1);
    }
    int position(int x) const {
        if (x == manquant) return na_;
        if (na_ > 16) {
            const auto it = index_.find(x);
            return it == index_.end() ? na_ : it->second;
        }
        for (int k = 0; k < na_; ++k)
            if (liste_[static_cast<std::size_t>(k)] == x) return k;
        return na_; // not listed: matches no allele, as a missing one
    }
    // The class of the genotype (x, y), numbered anew when first met.
    int numeroter(int x, int y, std::vector<int>& premier, std::vector<int>& second) {
        int a = position(x), b = position(y);
        if (a > b) std::swap(a, b);
        int& d = case_(a, b);
        if (d < 0) {
            d = static_cast<int>(premier.size());
            premier.push_back(a == na_ ? -1 : a);
            second.push_back(b == na_ ? -1 : b);
        }
        return d;
    }
    int classe(int x, int y) const {
        int a = position(x), b = position(y);
        if (a > b) std::swap(a, b);
        if (!dense_.empty()) return dense_[static_cast<std::size_t>(a * (na_ + 1) + b)];
        return creux_.at(cle(a, b));
    }

  private:
    long long cle(int a, int b) const { return static_cast<long long>(a) * (na_ + 1) + b; }
    int& case_(int a, int b) {
        if (!dense_.empty()) return dense_[static_cast<std::size_t>(a * (na_ + 1) + b)];
        return creux_.emplace(cle(a, b), -1).first->second;
    }
    const std::vector<int>& liste_;
    int na_;
    std::unordered_map<int, int> index_;
    std::vector<int> dense_;
    std::unordered_map<long long, int> creux_;
};
} // namespace

classes_genotypes::classes_genotypes(const std::vector<individu>& pop,
                                     const std::vector<int>& ordre, const proba& freq, int fils)
    : nb_loci_(std::max(0, freq.nb_loci)), premier_(static_cast<std::size_t>(nb_loci_)),
      second_(static_cast<std::size_t>(nb_loci_)) {
    const std::size_t loci = static_cast<std::size_t>(nb_loci_);
    const std::size_t n = ordre.size();
    // Classes are numbered locus by locus, in order of first appearance by
    // rank (one task a locus), then every individual is given its own.
    std::vector<dictionnaire> dicos;
    dicos.reserve(loci);
    for (std::size_t l = 0; l < loci; ++l) dicos.emplace_back(freq.list_val[l]);
    pour_blocs(static_cast<long long>(loci), fils, 1, [&](long long d, long long f) {
        for (long long ll = d; ll < f; ++ll) {
            const std::size_t l = static_cast<std::size_t>(ll);
            for (std::size_t r = 0; r < n; ++r) {
                const individu& ind = pop[static_cast<std::size_t>(ordre[r])];
                dicos[l].numeroter(ind.typage[2 * l], ind.typage[2 * l + 1], premier_[l],
                                   second_[l]);
            }
        }
    });
    std::size_t plus = 0;
    for (const auto& p : premier_) plus = std::max(plus, p.size());
    largeur_ = plus <= 256 ? 1 : plus <= 65536 ? 2 : 4;
    const auto ranger = [&](auto& v) {
        using C = std::remove_reference_t<decltype(v[0])>;
        v.resize(n * loci);
        pour_blocs(static_cast<long long>(n), fils, 1024, [&](long long d, long long f) {
            for (long long r = d; r < f; ++r) {
                const individu& ind =
                    pop[static_cast<std::size_t>(ordre[static_cast<std::size_t>(r)])];
                for (std::size_t l = 0; l < loci; ++l)
                    v[static_cast<std::size_t>(r) * loci + l] =
                        static_cast<C>(dicos[l].classe(ind.typage[2 * l], ind.typage[2 * l + 1]));
            }
        });
    };
    if (largeur_ == 1) ranger(c8_);
    if (largeur_ == 2) ranger(c16_);
    if (largeur_ == 4) ranger(c32_);
}
