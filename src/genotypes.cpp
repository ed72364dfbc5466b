/*
 * Recodes the individuals' allele pairs into compact tables indexed by rank, the place of an
 * individual in ordre. The genotypes constructor surveys every locus over the population, then
 * splits the loci by number of alleles: bit words for at most 2, allele sets for 3 to 64, and
 * plain values for all those above 2. The classes_genotypes constructor starts instead from the
 * allele lists of the frequency table and gives each genotype a class number at each locus. Both
 * share the work out with pour_blocs, each block writing only to its own slots, so no locks are
 * needed.
 */
#include "genotypes.h"

#include <algorithm>
#include <numeric>
#include <type_traits>
#include <unordered_map>

#include "likelihood.h"
#include "parallele.h"

namespace {
// One allele of a pair may be missing without the other, so the two are tested separately below.
constexpr int manquant = -1;

// What the table says about one locus: its alleles in order of first
// appearance, and how much it tells unrelated individuals apart.
struct locus_vu {
    std::vector<int> alleles;
    // The measure differs between loci of at most 2 alleles and wider ones (see examiner), so
    // values are comparable only within one of these groups.
    double pouvoir = 0.0;
};

// The alleles of one locus in order of first appearance, with their copies
// and their homozygotes. Lists of a few alleles are searched in order; a
// locus with many is given an index.
struct liste_alleles {
    std::vector<int> alleles;
    // copies[k] and homs[k] belong to alleles[k]; position() makes the three grow together.
    std::vector<long long> copies, homs;
    // Empty up to 64 alleles. Once filled it holds every allele, and its not being empty is what
    // makes position() use it.
    std::unordered_map<int, std::size_t> index;

    // A new allele is appended with zero counts, so the result is always a valid index. Nothing is
    // removed or moved, so a position stays good after later additions.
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
        homs.push_back(0);
        if (!index.empty() || alleles.size() > 64) {
            // The 65th allele brings the whole list into the index at once, because the list is no
            // longer scanned from then on. Later alleles are added one at a time.
            if (index.empty())
                for (std::size_t k = 0; k < alleles.size(); ++k) index.emplace(alleles[k], k);
            else
                index.emplace(x, alleles.size() - 1);
        }
        return alleles.size() - 1;
    }
    // The pair (7, 7) adds two copies and one homozygote, (7, 9) one copy of each, and (7,
    // missing) one copy of 7. Equality is tested only when b is present, so two missing alleles
    // make no homozygote.
    void compter(int a, int b) {
        if (a != manquant) ++copies[position(a)];
        if (b != manquant) {
            const std::size_t pb = position(b);
            ++copies[pb];
            if (a == b) ++homs[pb];
        }
    }
};

// Every locus surveyed over the population: blocks of individuals on the
// threads (each individual's alleles read in one go), then the blocks'
// lists put together in block order, so the order of first appearance is
// that of the population.
std::vector<locus_vu> examiner(const std::vector<individu>& pop, std::size_t loci, int fils) {
    const long long n = static_cast<long long>(pop.size());
    const long long bloc = 2048;
    // Rounded up: 5000 individuals give 7047 / 2048 = 3 blocks, the last one of 904. An empty
    // population gives none.
    const std::size_t nb_blocs = static_cast<std::size_t>((n + bloc - 1) / bloc);
    std::vector<std::vector<liste_alleles>> parts(nb_blocs, std::vector<liste_alleles>(loci));
    pour_blocs(n, fils, bloc, [&](long long d, long long f) {
        // pour_blocs gets the same bloc, so d / bloc is the block's number and each block fills
        // its own lists.
        std::vector<liste_alleles>& p = parts[static_cast<std::size_t>(d / bloc)];
        for (long long i = d; i < f; ++i) {
            const int* t = pop[static_cast<std::size_t>(i)].typage.data();
            for (std::size_t l = 0; l < loci; ++l) p[l].compter(t[2 * l], t[2 * l + 1]);
        }
    });
    std::vector<locus_vu> vus(loci);
    pour_blocs(static_cast<long long>(loci), fils, 16, [&](long long d, long long f) {
        for (long long ll = d; ll < f; ++ll) {
            const std::size_t l = static_cast<std::size_t>(ll);
            liste_alleles tout;
            for (const std::vector<liste_alleles>& p : parts) {
                const liste_alleles& x = p[l];
                for (std::size_t k = 0; k < x.alleles.size(); ++k) {
                    const std::size_t q = tout.position(x.alleles[k]);
                    tout.copies[q] += x.copies[k];
                    tout.homs[q] += x.homs[k];
                }
            }
            locus_vu& v = vus[l];
            const double nd = static_cast<double>(n);
            if (tout.alleles.size() <= 2) {
                // Chance that two individuals drawn at random are opposite
                // homozygotes: the one way a biallelic locus excludes.
                const double aa = tout.homs.empty() ? 0.0 : static_cast<double>(tout.homs[0]);
                const double bb = tout.homs.size() < 2 ? 0.0 : static_cast<double>(tout.homs[1]);
                // The shares are of all individuals, untyped ones included, so missing genotypes
                // lower the power. With 30 and 20 homozygotes among 100 it is 2 x 0.3 x 0.2 =
                // 0.12; a locus with one allele or none gets 0.
                v.pouvoir = n > 0 ? 2.0 * (aa / nd) * (bb / nd) : 0.0;
            } else {
                // Here the shares are of the copies seen, missing ones left out. At least three
                // alleles were met, so total is not 0. Copies of 2, 1 and 1 give 1 - (0.25 +
                // 0.0625 + 0.0625) = 0.625.
                long long total = 0;
                for (const long long c : tout.copies) total += c;
                double somme = 0.0;
                for (const long long c : tout.copies) {
                    const double fr = static_cast<double>(c) / static_cast<double>(total);
                    somme += fr * fr;
                }
                v.pouvoir = 1.0 - somme; // expected heterozygosity
            }
            v.alleles = std::move(tout.alleles);
        }
    });
    return vus;
}

// Loci in decreasing power, ties in locus order.
void trier(std::vector<int>& loci, const std::vector<locus_vu>& vus) {
    // The stable sort leaves ties in locus order only because the caller fills the lists by
    // increasing locus number.
    std::stable_sort(loci.begin(), loci.end(), [&](int x, int y) {
        return vus[static_cast<std::size_t>(x)].pouvoir > vus[static_cast<std::size_t>(y)].pouvoir;
    });
}
} // namespace

// ordre holds indices into pop. The order of the steps matters: the survey decides the split, the
// sorted lists fix which locus each bit or column stands for, and only then can the tables be
// filled.
genotypes::genotypes(const std::vector<individu>& pop, const std::vector<int>& ordre, int nb_loci,
                     int fils)
    : n_(static_cast<int>(ordre.size())), ordre_(ordre), rang_(pop.size(), -1) {
    // rang_ is the inverse of ordre_: with ordre = {4, 1}, rang_[4] is 0 and rang_[1] is 1.
    // Individuals not in ordre keep -1.
    for (int r = 0; r < n_; ++r)
        rang_[static_cast<std::size_t>(ordre_[static_cast<std::size_t>(r)])] = r;
    const std::size_t loci = static_cast<std::size_t>(std::max(0, nb_loci));

    // The survey covers all of pop, not ordre alone, so a locus may list alleles that no ranked
    // individual carries.
    const std::vector<locus_vu> vus = examiner(pop, loci, fils);
    std::vector<int> multi, larges;
    for (std::size_t l = 0; l < loci; ++l) {
        const std::size_t k = vus[l].alleles.size();
        // A locus where nobody has an allele comes here too, and its bits all stay 0.
        if (k <= 2)
            loci_bi_.push_back(static_cast<int>(l));
        else if (k <= 64)
            multi.push_back(static_cast<int>(l));
        else
            larges.push_back(static_cast<int>(l));
    }
    trier(loci_bi_, vus);
    trier(multi, vus);
    // One bit a locus, rounded up to whole words: 130 loci take 193 / 64 = 3 words.
    mots_ = static_cast<int>((loci_bi_.size() + 63) / 64);
    nb_ens_ = static_cast<int>(multi.size());
    loci_val_ = multi;
    // The loci with allele sets come first, so column k below nb_ens_ is the same locus in
    // valeurs_ and in the sets; remplir_ensembles relies on it. The wide loci follow in locus
    // order, unsorted.
    loci_val_.insert(loci_val_.end(), larges.begin(), larges.end());
    nb_val_ = static_cast<int>(loci_val_.size());

    const std::size_t n = static_cast<std::size_t>(n_);
    const std::size_t w = static_cast<std::size_t>(mots_);
    // For word m, plane 2m holds the homozygotes of the first allele, one word a rank, and plane
    // 2m + 1 those of the second. Planes past the last word in use stay zero.
    plans_.assign(2 * mots_plans * n, 0);
    // Words 1 and up, rank by rank, the two alleles side by side. w is unsigned, so w - 1 is taken
    // only when w is above 0.
    reste_.assign(2 * (w > 0 ? w - 1 : 0) * n, 0);
    // Three words for each 64 loci of a rank: carries the first allele, carries the second, has
    // both alleles typed.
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
                // With alleles 3 and 7, the pair (3, 3) sets a and plein, (3, 7) sets all three,
                // and (3, missing) sets a alone: the allele is recorded as carried, but the
                // individual is not taken for a homozygote.
                const bool plein = x != manquant && y != manquant;
                const std::size_t mot = b / 64;
                const std::uint64_t bit = std::uint64_t{1} << (b % 64);
                if (a) p[3 * mot] |= bit;
                if (bb) p[3 * mot + 1] |= bit;
                if (plein) p[3 * mot + 2] |= bit;
                // Word 0 lives in the planes across the ranks alone.
                std::uint64_t* hom_a =
                    mot == 0 ? &plans_[sr] : reste_.data() + 2 * (w - 1) * sr + 2 * (mot - 1);
                // The second allele's word lies n places further on in the planes, but right after
                // the first in reste_.
                std::uint64_t* hom_b = mot == 0 ? &plans_[n + sr] : hom_a + 1;
                // There are at most two alleles here, so a full pair with one and without the
                // other is homozygous.
                if (plein && a && !bb) *hom_a |= bit;
                if (plein && bb && !a) *hom_b |= bit;
            }
            int* v = valeurs_.data() + 2 * static_cast<std::size_t>(nb_val_) * sr;
            for (std::size_t m = 0; m < loci_val_.size(); ++m) {
                const std::size_t l = static_cast<std::size_t>(loci_val_[m]);
                v[2 * m] = ind.typage[2 * l];
                v[2 * m + 1] = ind.typage[2 * l + 1];
            }
        }
    });

    // Words 1 and 2 are also laid out across the ranks.
    for (std::size_t r = 0; r < n && w > 0; ++r) {
        // Runs after pour_blocs, since it copies from reste_ once that is filled. reste_ has no
        // word 0, hence m - 1.
        for (std::size_t m = 1; m < std::min<std::size_t>(w, mots_plans); ++m) {
            plans_[2 * m * n + r] = reste_[2 * (w - 1) * r + 2 * (m - 1)];
            plans_[(2 * m + 1) * n + r] = reste_[2 * (w - 1) * r + 2 * (m - 1) + 1];
        }
    }

    std::vector<std::vector<int>> listes;
    std::size_t plus = 0;
    for (const int l : multi) {
        listes.push_back(vus[static_cast<std::size_t>(l)].alleles);
        plus = std::max(plus, listes.back().size());
    }
    // Bytes a set needs to give one bit to each allele of the richest locus: 9 alleles take 2
    // bytes, 33 take 8. Loci above 64 were kept out of multi, so 8 is enough.
    largeur_ = plus <= 8 ? 1 : plus <= 16 ? 2 : plus <= 32 ? 4 : 8;
    if (largeur_ == 1) remplir_ensembles(ens8_, pop, listes, fils);
    if (largeur_ == 2) remplir_ensembles(ens16_, pop, listes, fils);
    if (largeur_ == 4) remplir_ensembles(ens32_, pop, listes, fils);
    if (largeur_ == 8) remplir_ensembles(ens64_, pop, listes, fils);
}

// Each rank has a row of m sets, where bit x says that allele x of the locus's list is carried.
// With the list 5, 9, 12 the pair (5, 12) sets bits 0 and 2. Two fully typed individuals share an
// allele exactly when the AND of their sets is not 0.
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
                // One missing allele is enough to leave all bits set, so that the set meets any
                // other. The cast is there because ~ on a type narrower than int yields an int.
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
// Loci of at most this many alleles number their genotype classes by the
// pair of allele positions itself; wider ones by first appearance.
constexpr int alleles_denses = 255;

// The position of an allele value in the frequency table's list of one
// locus; the list's size for a missing value or one not listed.
class positions {
  public:
    // Up to 8 alleles are scanned in order. Longer lists get a table indexed by value when their
    // values span less than 65536, and a hash index otherwise.
    explicit positions(const std::vector<int>& liste)
        : liste_(liste), na_(static_cast<int>(liste.size())) {
        if (na_ <= 8) return;
        const auto [mn, mx] = std::minmax_element(liste.begin(), liste.end());
        if (static_cast<long long>(*mx) - *mn < 65536) {
            base_ = *mn;
            // Values between the listed ones keep na_ and so read as not listed. A list running
            // from 100 to 120 gives 21 entries, with 103 found at entry 3.
            table_.assign(static_cast<std::size_t>(*mx - *mn + 1), na_);
            for (int k = 0; k < na_; ++k)
                table_[static_cast<std::size_t>(liste[static_cast<std::size_t>(k)] - base_)] = k;
        } else {
            for (int k = 0; k < na_; ++k) index_.emplace(liste[static_cast<std::size_t>(k)], k);
        }
    }
    int operator()(int x) const {
        if (x == manquant) return na_;
        if (na_ <= 8) {
            for (int k = 0; k < na_; ++k)
                if (liste_[static_cast<std::size_t>(k)] == x) return k;
            return na_;
        }
        if (!table_.empty()) {
            // x may lie anywhere, even below base_, so the difference is taken in a wider type,
            // where it cannot overflow, and then checked against the table.
            const long long d = static_cast<long long>(x) - base_;
            return d >= 0 && d < static_cast<long long>(table_.size())
                       ? table_[static_cast<std::size_t>(d)]
                       : na_;
        }
        const auto it = index_.find(x);
        return it == index_.end() ? na_ : it->second;
    }
    int taille() const { return na_; }

  private:
    // Held by reference, so the list must outlive this object.
    const std::vector<int>& liste_;
    int na_;
    int base_ = 0;
    std::vector<int> table_;
    std::unordered_map<int, int> index_;
};

// The class of the unordered pair of positions (a, b), a missing allele at
// position na: b (b + 1) / 2 + a with a <= b.
int classe_dense(int a, int b) {
    // The pair (2, 1) becomes a = 1, b = 2 and gives 3 + 1 = 4. na is the greatest position, so a
    // missing allele ends up as b.
    if (a > b) std::swap(a, b);
    return b * (b + 1) / 2 + a;
}
} // namespace

// premier_ and second_ lead from a class back to its two allele positions, and the c tables from a
// rank and locus to the class. An allele the frequency table does not list is treated as missing.
classes_genotypes::classes_genotypes(const std::vector<individu>& pop,
                                     const std::vector<int>& ordre, const proba& freq, int fils)
    : nb_loci_(std::max(0, freq.nb_loci)), premier_(static_cast<std::size_t>(nb_loci_)),
      second_(static_cast<std::size_t>(nb_loci_)) {
    const std::size_t loci = static_cast<std::size_t>(nb_loci_);
    const std::size_t n = ordre.size();
    std::vector<positions> pos;
    pos.reserve(loci);
    for (std::size_t l = 0; l < loci; ++l) pos.emplace_back(freq.list_val[l]);

    // The classes of each locus and their alleles: every pair of positions
    // for a locus of few alleles; for a wider one the pairs met, numbered in
    // order of first appearance by rank (one task a locus).
    std::vector<std::unordered_map<long long, int>> numeros(loci);
    pour_blocs(static_cast<long long>(loci), fils, 1, [&](long long d, long long f) {
        for (long long ll = d; ll < f; ++ll) {
            const std::size_t l = static_cast<std::size_t>(ll);
            const int na = pos[l].taille();
            // Callers pass a <= b and na is the greatest position, so a single missing allele is
            // always in second_; premier_ holds -1 only when both are missing.
            const auto ajouter = [&](int a, int b) {
                premier_[l].push_back(a == na ? -1 : a);
                second_[l].push_back(b == na ? -1 : b);
            };
            if (na <= alleles_denses) {
                // This order must be that of classe_dense. For na = 2 the pairs (0,0), (0,1),
                // (1,1), (0,2), (1,2), (2,2) are classes 0 to 5, whether or not anyone has them.
                for (int b = 0; b <= na; ++b)
                    for (int a = 0; a <= b; ++a) ajouter(a, b);
                continue;
            }
            for (std::size_t r = 0; r < n; ++r) {
                const individu& ind = pop[static_cast<std::size_t>(ordre[r])];
                int a = pos[l](ind.typage[2 * l]), b = pos[l](ind.typage[2 * l + 1]);
                if (a > b) std::swap(a, b);
                // b is at most na, so multiplying a by na + 1 keeps the keys distinct: with na =
                // 300, the pair (2, 5) gives 2 x 301 + 5 = 607.
                const long long cle = static_cast<long long>(a) * (na + 1) + b;
                // The number offered is the count of classes before ajouter appends, so it equals
                // the new class's place in premier_[l]. A pair already met keeps its number.
                if (numeros[l].emplace(cle, static_cast<int>(premier_[l].size())).second)
                    ajouter(a, b);
            }
        }
    });
    std::size_t plus = 0;
    for (const auto& p : premier_) plus = std::max(plus, p.size());
    // Classes are numbered from 0, so 256 of them still fit in one byte. A locus of 21 alleles has
    // 22 x 23 / 2 = 253 classes, one of 22 has 276 and needs two bytes.
    largeur_ = plus <= 256 ? 1 : plus <= 65536 ? 2 : 4;
    // A second pass over the individuals, because the width is known only once the classes of all
    // loci are counted. Each rank gets a row of one class a locus.
    const auto ranger = [&](auto& v) {
        using C = std::remove_reference_t<decltype(v[0])>;
        v.resize(n * loci);
        pour_blocs(static_cast<long long>(n), fils, 1024, [&](long long d, long long f) {
            for (long long r = d; r < f; ++r) {
                const int* t =
                    pop[static_cast<std::size_t>(ordre[static_cast<std::size_t>(r)])].typage.data();
                C* ligne = v.data() + static_cast<std::size_t>(r) * loci;
                for (std::size_t l = 0; l < loci; ++l) {
                    const int a = pos[l](t[2 * l]), b = pos[l](t[2 * l + 1]);
                    if (pos[l].taille() <= alleles_denses) {
                        ligne[l] = static_cast<C>(classe_dense(a, b));
                    } else {
                        const long long cle =
                            static_cast<long long>(std::min(a, b)) * (pos[l].taille() + 1) +
                            std::max(a, b);
                        // The key is always found, as the first pass went through the same ranks
                        // and positions. numeros is only read here, so the threads can share it.
                        ligne[l] = static_cast<C>(numeros[l].at(cle));
                    }
                }
            }
        });
    };
    if (largeur_ == 1) ranger(c8_);
    if (largeur_ == 2) ranger(c16_);
    if (largeur_ == 4) ranger(c32_);
}
