#include "search/search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "config.h"
#include "kernels/exclusion.h"
#include "outputs.h"

namespace {

// The written form of every individual, made once: it does not depend on the
// stream it goes to.
std::vector<std::string> formes(const std::vector<individu>& pop) {
    std::vector<std::string> w;
    w.reserve(pop.size());
    std::ostringstream os;
    for (const individu& ind : pop) {
        os.str(std::string());
        ind.ecrire(os);
        w.push_back(os.str());
    }
    return w;
}

// Dates and sex of every individual side by side: each offspring scans them
// all, and this keeps that scan within a few bytes per candidate.
struct date_sexe {
    double birth, death;
    char sexe;
};

std::vector<date_sexe> dates(const std::vector<individu>& pop) {
    std::vector<date_sexe> d;
    d.reserve(pop.size());
    for (const individu& ind : pop) d.push_back({ind.birth, ind.death, ind.sexe});
    return d;
}

// individu::test_date of offspring o with candidate c in the role `sex`.
int test_date(const date_sexe& o, const date_sexe& c, char sex) {
    if (sex == 'F')
        return dates_compatibles(o.birth, o.death, c.birth, c.death, age_dif_F, age_dif2_F);
    if (sex == 'M')
        return dates_compatibles(o.birth, o.death, c.birth, c.death, age_dif_M, age_dif2_M);
    return 1;
}

// The members of one group of candidates (for one role) by birth date, so
// that an offspring visits only those whose birth can pass its date test.
// With the offspring's birth known, a candidate born at cb is rejected when
// birth - cb < A (with its death date in place of its birth when only that
// is known): rounding keeps birth - cb decreasing in cb, so the candidates
// that can pass are a prefix of the sorted dates, plus every candidate whose
// birth is unknown. Visited candidates still take the whole test.
class par_naissance {
  public:
    template <typename Membre> par_naissance(const std::vector<date_sexe>& d, Membre membre) {
        for (int j = 0; j < static_cast<int>(d.size()); ++j) {
            if (!membre(j)) continue;
            if (d[j].birth == -1.0)
                inconnues_.push_back(j);
            else
                connues_.push_back({d[j].birth, j});
        }
        std::stable_sort(
            connues_.begin(), connues_.end(),
            [](const date_indice& x, const date_indice& y) { return x.date < y.date; });
    }

    // Calls visite(j) for every member that may pass the date test of an
    // offspring with dates `o` in a role of least parental age `a`.
    template <typename Visite> void visiter(const date_sexe& o, double a, Visite visite) const {
        const double t = o.birth != -1.0 ? o.birth : o.death;
        auto fin = connues_.end();
        if (t != -1.0)
            fin = std::partition_point(connues_.begin(), connues_.end(),
                                       [&](const date_indice& c) { return !(t - c.date < a); });
        for (auto it = connues_.begin(); it != fin; ++it) visite(it->j);
        for (const int j : inconnues_) visite(j);
    }

  private:
    struct date_indice {
        double date;
        int j;
    };
    std::vector<date_indice> connues_;
    std::vector<int> inconnues_;
};

// A set of population positions, read back in increasing order.
class ensemble {
  public:
    explicit ensemble(int n) : mots_((static_cast<std::size_t>(n) + 63) / 64) {}
    void vider() { std::fill(mots_.begin(), mots_.end(), 0); }
    void mettre(int j) { mots_[static_cast<std::size_t>(j) >> 6] |= std::uint64_t{1} << (j & 63); }
    bool contient(int j) const { return (mots_[static_cast<std::size_t>(j) >> 6] >> (j & 63)) & 1; }
    // visite(j) for every j of this set or of `autre`, in increasing order.
    template <typename Visite> void union_en_ordre(const ensemble& autre, Visite visite) const {
        for (std::size_t w = 0; w < mots_.size(); ++w)
            for (std::uint64_t b = mots_[w] | autre.mots_[w]; b != 0; b &= b - 1)
                visite(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(b))));
    }

    template <typename Visite> void en_ordre(Visite visite) const { union_en_ordre(*this, visite); }

  private:
    std::vector<std::uint64_t> mots_;
};

// Position of a declared parent in the population, or n when there is none
// (the literal "NA", or an identifier that matches nobody).
int parent_declare(const cherche_ind& trouve, const std::string& nom, int n) {
    return nom == "NA" ? n : trouve(nom);
}

void fin_recherche(long long total, resultats& files) {
    std::cout << total << " pairs have been found" << std::endl;
    files.fermer();
}

} // namespace

void test2(const std::vector<individu>& pop, const int nb[3]) {
    resultats files;
    std::ostream& file = files.pair();
    std::ostream& file2 = files.without();
    std::ostream& file3 = files.mere();
    std::ostream& file4 = files.pere();

    const int n = nb[0] + nb[1] + nb[2];
    const int nb01 = nb[0] + nb[1];
    const std::vector<std::string> w = formes(pop);
    const std::vector<date_sexe> d = dates(pop);
    const exclusions exclusion(pop);
    const cherche_ind trouve(pop, n);

    // retenu[j]: j passed the date test and is within max_incomp of the
    // current offspring, with exclu1[j] its exclusion count.
    std::vector<char> retenu(static_cast<std::size_t>(n));
    std::vector<int> exclu1(static_cast<std::size_t>(n));
    std::vector<int> g(static_cast<std::size_t>(n));
    std::vector<char> mere_ok(static_cast<std::size_t>(n)), pere_ok(static_cast<std::size_t>(n));
    const par_naissance femelles(d, [&](int j) { return j < nb[0]; });
    const par_naissance males(d, [&](int j) { return j >= nb[0] && j < nb01; });
    ensemble en_date(n);
    std::vector<int> cand, peres; // candidates within max_incomp; those usable as fathers
    cand.reserve(static_cast<std::size_t>(n));
    peres.reserve(static_cast<std::size_t>(n));
    long long total = 0;

    // Whether the pair score of j (as first member) with k was computed: the
    // second member is taken from the males and unknown sex for a female,
    // from unknown sex for a male, from everyone for unknown sex.
    const auto teste = [&](int j, int k) {
        const int debut = j < nb[0] ? nb[0] : j < nb01 ? nb01 : 0;
        return retenu[j] && retenu[k] && k != j && k >= debut;
    };

    for (int i = 0; i < n; ++i) {
        const individu& o = pop[i];
        long long compte = 0;
        int sans2 = 0;
        peres.clear();
        // Each candidate is tested on dates in the role of its own sex;
        // unknown sex passes.
        en_date.vider();
        femelles.visiter(d[i], age_dif_F, [&](int j) {
            if (j != i && test_date(d[i], d[j], 'F') == 1) en_date.mettre(j);
        });
        males.visiter(d[i], age_dif_M, [&](int j) {
            if (j != i && test_date(d[i], d[j], 'M') == 1) en_date.mettre(j);
        });
        for (int j = nb01; j < n; ++j)
            if (j != i) en_date.mettre(j);
        for (const int j : cand) retenu[j] = 0; // the previous offspring's
        cand.clear();
        en_date.en_ordre([&](int j) {
            exclu1[j] = exclusion(i, j);
            if (exclu1[j] > max_incomp) return;
            retenu[j] = 1;
            cand.push_back(j);
            g[j] = o.genes_communs(pop[j]);
            mere_ok[j] = j < nb[0] || (j >= nb01 && test_date(d[i], d[j], 'F') == 1);
            pere_ok[j] = (j >= nb[0] && j < nb01) || (j >= nb01 && test_date(d[i], d[j], 'M') == 1);
            if (pere_ok[j]) peres.push_back(j);
        });
        const int kp = parent_declare(trouve, o.pere, n);
        const int km = parent_declare(trouve, o.mere, n);

        for (const int j : cand) {
            if (mere_ok[j]) {
                for (const int k : peres) {
                    if (k == j) continue;
                    const int e2 = o.exclusion2(pop[j], pop[k]);
                    if (e2 > max_incomp) continue;
                    sans2 = 1;
                    ++compte;
                    ++total;
                    if (silence == 0)
                        std::cout << total << ' ' << compte << ' ' << w[i] << w[j] << exclu1[j]
                                  << ' ' << g[j] << ' ' << w[k] << exclu1[k] << ' ' << g[k] << ' '
                                  << e2 << '\n';
                    file << w[i] << w[j] << exclu1[j] << '\t' << g[j] << '\t' << w[k] << exclu1[k]
                         << '\t' << g[k] << '\t' << e2 << '\n';
                }
                if (kp == n) {
                    sans2 = 1;
                    file3 << w[i] << "NA " << w[j] << exclu1[j] << '\t' << g[j] << '\n';
                } else if (teste(j, kp)) {
                    const int e2 = o.exclusion2(pop[j], pop[kp]);
                    if (e2 <= max_incomp) {
                        sans2 = 1;
                        file3 << w[i] << pop[kp].noms << ' ' << w[j] << e2 << '\t' << g[j] << '\n';
                    }
                }
            }
            if (pere_ok[j]) {
                if (km == n) {
                    sans2 = 1;
                    file4 << w[i] << "NA " << w[j] << exclu1[j] << '\t' << g[j] << '\n';
                } else if (teste(km, j)) {
                    const int e2 = o.exclusion2(pop[km], pop[j]);
                    if (e2 <= max_incomp) {
                        sans2 = 1;
                        file4 << w[i] << pop[km].noms << ' ' << w[j] << e2 << '\t' << g[j] << '\n';
                    }
                }
            }
        }
        if (sans2 == 0) file2 << o.noms << '\n';
    }
    fin_recherche(total, files);
}

namespace {
// A pair of one offspring's candidates that was scored: its father's position
// in the list of candidate fathers, its exclusion score and its likelihood.
struct paire {
    int k;
    int exclu2;
    vraisemblance prob2;
};
} // namespace

void test(const std::vector<individu>& pop, const int nb[3], const proba& freq) {
    resultats files;
    std::ostream& file = files.pair();
    std::ostream& file2 = files.without();
    std::ostream& file3 = files.mere();
    std::ostream& file4 = files.pere();
    std::cout.precision(4);

    const int n = nb[0] + nb[1] + nb[2];
    const int nb01 = nb[0] + nb[1];
    const std::vector<std::string> w = formes(pop);
    const std::vector<date_sexe> d = dates(pop);
    const exclusions exclusion(pop);
    const cherche_ind trouve(pop, n);

    const individu absent;
    const proba unknown(freq, absent, error_rate);
    proba fils, parent1, parent2;
    fils = freq;
    parent1 = freq;
    parent2 = freq;

    // Candidate mothers are females and unknown sex, fathers males and
    // unknown sex.
    const par_naissance meres(d, [&](int j) { return j < nb[0] || j >= nb01; });
    const par_naissance peres(d, [&](int j) { return j >= nb[0]; });
    ensemble en_mere(n), en_pere(n);

    const std::size_t taille = static_cast<std::size_t>(n);
    // Likelihoods are kept in extended range (see vraisemblance): over
    // thousands of loci they are far below the smallest double.
    std::vector<vraisemblance> prob1(taille), probt2(taille), probt1(taille);
    std::vector<int> exclu1(taille), g(taille);
    std::vector<int> mere_pot, pere_pot;
    mere_pot.reserve(taille);
    pere_pot.reserve(taille);
    // The scored pairs of the current offspring, mother by mother: those of
    // the mother at position j are paires[debut[j]] to paires[debut[j+1]-1],
    // in increasing father position.
    std::vector<paire> paires;
    std::vector<std::size_t> debut;
    long long total = 0;

    // Likelihood of the pair (mother position j, father position k), 0 when
    // it was not scored.
    const auto prob2 = [&](int j, int k) {
        const auto b = paires.begin() + static_cast<std::ptrdiff_t>(debut[j]);
        const auto e = paires.begin() + static_cast<std::ptrdiff_t>(debut[j + 1]);
        const auto it = std::lower_bound(b, e, k, [](const paire& p, int v) { return p.k < v; });
        return it != e && it->k == k ? it->prob2 : vraisemblance();
    };
    const auto position = [](const std::vector<int>& pot, int x) {
        const auto it = std::lower_bound(pot.begin(), pot.end(), x);
        return it != pot.end() && *it == x ? static_cast<int>(it - pot.begin())
                                           : static_cast<int>(pot.size());
    };

    for (int i = 0; i < n; ++i) {
        const individu& o = pop[i];
        long long compte = 0;
        int sans2 = 0;
        vraisemblance prob_tot, probm, probp;
        mere_pot.clear();
        pere_pot.clear();

        fils.cal_prob(freq, o, error_rate);
        const vraisemblance prob0 = fils.probabilite_etendue(unknown, unknown);

        // Screening by dates; every date-compatible candidate counts.
        en_mere.vider();
        en_pere.vider();
        meres.visiter(d[i], age_dif_F, [&](int j) {
            if (j != i && test_date(d[i], d[j], 'F') != 0) en_mere.mettre(j);
        });
        peres.visiter(d[i], age_dif_M, [&](int j) {
            if (j != i && test_date(d[i], d[j], 'M') != 0) en_pere.mettre(j);
        });
        en_mere.union_en_ordre(en_pere, [&](int j) {
            exclu1[j] = exclusion(i, j);
            if (en_mere.contient(j)) mere_pot.push_back(j);
            if (en_pere.contient(j)) pere_pot.push_back(j);
        });
        const int n_mere = static_cast<int>(mere_pot.size());
        const int n_pere = static_cast<int>(pere_pot.size());
        // The tables by population index are read only at listed candidates
        // (exclu1 was just set for each of them): clearing those entries is
        // clearing the tables.
        for (const int m : mere_pot) prob1[m] = probt1[m] = vraisemblance();
        for (const int f : pere_pot) prob1[f] = probt2[f] = vraisemblance();

        // Mothers and pairs.
        paires.clear();
        debut.assign(1, 0);
        for (int j = 0; j < n_mere; ++j) {
            const int m = mere_pot[j];
            if (exclu1[m] <= max_incomp) {
                parent1.cal_prob(freq, pop[m], error_rate);
                prob1[m] = fils.probabilite_etendue(parent1, unknown);
                probm += prob1[m];
                for (int k = 0; k < n_pere; ++k) {
                    const int f = pere_pot[k];
                    if (f == m || exclu1[f] > max_incomp) continue;
                    const int e2 = o.exclusion2(pop[m], pop[f]);
                    if (e2 > max_incomp) continue;
                    parent2.cal_prob(freq, pop[f], error_rate);
                    const vraisemblance p2 = fils.probabilite_etendue(parent1, parent2);
                    prob_tot += p2;
                    probt1[m] += p2;
                    probt2[f] += p2;
                    paires.push_back({k, e2, p2});
                }
            }
            debut.push_back(paires.size());
        }
        // Fathers alone.
        for (int k = 0; k < n_pere; ++k) {
            const int f = pere_pot[k];
            if (exclu1[f] > max_incomp) continue;
            parent1.cal_prob(freq, pop[f], error_rate);
            prob1[f] = fils.probabilite_etendue(parent1, unknown);
            probp += prob1[f];
        }
        // Weights of the mothers and fathers that were not sampled.
        const double nn_mere = (n_mere + 1) * (1 - sampling_rate) / sampling_rate;
        const double nn_pere = (n_pere + 1) * (1 - sampling_rate) / sampling_rate;
        const vraisemblance normaliser =
            probm * nn_pere + prob_tot + probp * nn_mere + prob0 * nn_mere * nn_pere;
        // A normaliser of 0 (every likelihood 0 and no unsampled parent) gives
        // no defined probability: such values are written as 0.
        const auto sur_total = [&](const vraisemblance& v) {
            return normaliser.nulle() ? 0.0 : (v / normaliser).valeur();
        };

        // Shared alleles of every candidate that a line may name (a father of
        // a reported pair may have a single-parent likelihood of 0).
        for (const int m : mere_pot)
            if (exclu1[m] <= max_incomp) g[m] = o.genes_communs(pop[m]);
        for (const int f : pere_pot)
            if (exclu1[f] <= max_incomp) g[f] = o.genes_communs(pop[f]);

        // Pairs.
        for (int j = 0; j < n_mere; ++j) {
            const int m = mere_pot[j];
            if (prob1[m].nulle()) continue;
            for (std::size_t x = debut[j]; x < debut[j + 1]; ++x) {
                const paire& pr = paires[x];
                const int f = pere_pot[pr.k];
                const double valeur = sur_total(pr.prob2);
                sans2 = 1;
                ++compte;
                ++total;
                if (silence == 0)
                    std::cout << total << ' ' << compte << ' ' << w[i] << w[m] << exclu1[m] << ' '
                              << g[m] << ' ' << w[f] << exclu1[f] << ' ' << g[f] << ' ' << pr.exclu2
                              << ' ' << valeur << '\n';
                file << w[i] << w[m] << exclu1[m] << '\t' << g[m] << '\t' << w[f] << exclu1[f]
                     << '\t' << g[f] << '\t' << pr.exclu2 << '\t' << std::setw(6) << valeur << '\n';
            }
        }

        // Mother file, then its mirror, the father file: one line per
        // candidate of the list `pot` with a likelihood, in the form that
        // the declared parent of the other sex (if the table has that column)
        // calls for. nn is the weight of unsampled parents of the listed
        // sex, nn_autre that of the other sex.
        const auto parents = [&](std::ostream& os, const std::vector<int>& pot,
                                 const std::vector<int>& autre_pot, int col_autre,
                                 const std::string& declare,
                                 const std::vector<vraisemblance>& probt,
                                 const std::vector<vraisemblance>& probt_autre, double nn,
                                 double nn_autre, bool liste_meres) {
            const int p = col_autre == 0 ? n : parent_declare(trouve, declare, n);
            const int n_autre = static_cast<int>(autre_pot.size());
            const int kk = p == n ? n_autre : position(autre_pot, p);
            for (int j = 0; j < static_cast<int>(pot.size()); ++j) {
                const int x = pot[j];
                if (prob1[x].nulle()) continue;
                if (col_autre != 0 && p != n) {
                    const vraisemblance p2 = kk == n_autre ? vraisemblance()
                                             : liste_meres ? prob2(j, kk)
                                                           : prob2(kk, j);
                    if (p2.nulle()) continue;
                    os << w[i] << pop[p].noms << ' ' << w[x] << exclu1[x] << '\t' << g[x] << '\t'
                       << std::setw(8) << (p2 / (probt_autre[p] + prob1[p] * nn)).valeur() << '\n';
                } else {
                    const double valeur = nn_autre == 0.0 && prob_tot.nulle()
                                              ? 0.0
                                              : sur_total(probt[x] + prob1[x] * nn_autre);
                    os << w[i] << (col_autre == 0 ? "" : "unknown ") << w[x] << exclu1[x] << '\t'
                       << g[x] << '\t' << std::setw(8) << valeur << '\n';
                }
                sans2 = 1;
            }
        };
        parents(file3, mere_pot, pere_pot, father_col, o.pere, probt1, probt2, nn_mere, nn_pere,
                true);
        parents(file4, pere_pot, mere_pot, mother_col, o.mere, probt2, probt1, nn_pere, nn_mere,
                false);

        if (sans2 == 0) file2 << o.noms << '\n';
    }
    fin_recherche(total, files);
}
