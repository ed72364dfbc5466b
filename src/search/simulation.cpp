#include "search/simulation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>

#include "config.h"
#include "parallele.h"
#include "search/assign.h"
#include "search/score.h"

namespace {

// splitmix64: a stream of draws fixed by the seed and the offspring's
// number, the same on every platform.
class hasard {
  public:
    hasard(std::uint64_t graine, std::uint64_t flux)
        : x_(graine * 0x9E3779B97F4A7C15ULL ^ (flux + 0x632BE59BD9B4E019ULL)) {
        next();
    }
    std::uint64_t next() {
        std::uint64_t z = (x_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniforme() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    // 0 .. n - 1, for 0 < n < 2^31
    int entier(int n) {
        return static_cast<int>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
    }

  private:
    std::uint64_t x_;
};

// Drawing alleles from the frequency table.
class tirage_alleles {
  public:
    explicit tirage_alleles(const AlleleProbabilities& freq)
        : freq_(freq), cumul_(freq.prob1.size()) {
        for (std::size_t l = 0; l < cumul_.size(); ++l) {
            double s = 0;
            for (const double f : freq.prob1[l]) cumul_[l].push_back(s += f);
        }
    }
    // An allele value at locus l (-1 when the locus has none).
    int tirer(std::size_t l, hasard& h) const {
        const std::vector<double>& c = cumul_[l];
        if (c.empty()) return -1;
        const double u = h.uniforme() * c.back();
        const std::size_t k =
            static_cast<std::size_t>(std::upper_bound(c.begin(), c.end(), u) - c.begin());
        return freq_.allele_values[l][std::min(k, c.size() - 1)];
    }

  private:
    const AlleleProbabilities& freq_;
    std::vector<std::vector<double>> cumul_;
};

// The candidates of each role that may be drawn as relatives.
constexpr int apparentes_max = 50;

struct parametres {
    int loci;
    double missing, erreur, echantillonnage, apparentes;
};

// One allele passed on by a parent of genotype g at locus l (a missing
// one is drawn from the frequencies).
int transmettre(const std::vector<int>& g, std::size_t l, hasard& h, const tirage_alleles& t) {
    const int a = g[2 * l + static_cast<std::size_t>(h.entier(2))];
    return a < 0 ? t.tirer(l, h) : a;
}

// The typing of a true genotype: a locus missing with the table's rate,
// each allele replaced by a random one with the error rate.
std::vector<int> typer(const std::vector<int>& vrai, const parametres& p, hasard& h,
                       const tirage_alleles& t, int& missing_alleles) {
    std::vector<int> lu(vrai.size(), -1);
    missing_alleles = 0;
    for (std::size_t l = 0; l < static_cast<std::size_t>(p.loci); ++l) {
        if (h.uniforme() < p.missing) {
            missing_alleles += 2;
            continue;
        }
        for (std::size_t c = 0; c < 2; ++c) {
            int a = vrai[2 * l + c];
            if (a < 0 || h.uniforme() < p.erreur) a = t.tirer(l, h);
            lu[2 * l + c] = a;
            if (a < 0) ++missing_alleles;
        }
    }
    return lu;
}

struct simule {
    individu enfant;
    int vrai[2] = {-1, -1}; // true mother and father (table positions), -1 absent
    bool a_parent[2] = {false, false};
    std::vector<individu> apparentes[2]; // relatives standing for each role
};

// One simulated offspring, from the table (`pop`, counts nb).
simule tirer_enfant(const std::vector<individu>& pop, const int nb[3], const parametres& p,
                    const tirage_alleles& t, hasard& h, long long number_) {
    const int n = nb[0] + nb[1] + nb[2];
    const std::size_t loci = static_cast<std::size_t>(p.loci);
    simule s;
    const individu& gabarit = pop[static_cast<std::size_t>(h.entier(n))];
    s.enfant.birth = gabarit.birth;
    s.enfant.death = gabarit.death;
    s.enfant.noms = "simulated_" + std::to_string(number_ + 1);
    s.enfant.sex = 'N';
    std::vector<int> genes[2];
    for (int role = 0; role < 2; ++role) {
        // The candidates of the role's sex (of unknown sex when there are
        // none), and one that the dates allow.
        int debut = role == 0 ? 0 : nb[0], fin = role == 0 ? nb[0] : nb[0] + nb[1];
        if (fin == debut) {
            debut = nb[0] + nb[1];
            fin = n;
        }
        const char sex = role == 0 ? 'F' : 'M';
        // A candidate the dates allow, and how many of the role's
        // candidates the dates allow, estimated from the draws.
        int donneur = -1, admis = 0;
        const int essais = fin > debut ? 64 : 0;
        for (int essai = 0; essai < essais; ++essai) {
            const int c = debut + h.entier(fin - debut);
            if (s.enfant.test_date(pop[static_cast<std::size_t>(c)], sex) == 0) continue;
            ++admis;
            if (donneur < 0) donneur = c;
        }
        const double candidats =
            essais == 0 ? 0.0 : static_cast<double>(fin - debut) * admis / essais;
        s.a_parent[role] = donneur >= 0;
        std::vector<int>& g = genes[role];
        if (donneur >= 0 && h.uniforme() < p.echantillonnage) {
            s.vrai[role] = donneur;
            g = pop[static_cast<std::size_t>(donneur)].genotype;
        } else {
            g.assign(2 * loci, -1);
            for (std::size_t l = 0; l < loci; ++l) {
                g[2 * l] = t.tirer(l, h);
                g[2 * l + 1] = t.tirer(l, h);
            }
        }
        // Relatives of the parent among the candidates: a share
        // sim_related of the role's candidates (of the first 50).
        int count = 0;
        for (int k = static_cast<int>(std::min(candidats, static_cast<double>(apparentes_max)));
             donneur >= 0 && k > 0; --k)
            count += h.uniforme() < p.apparentes;
        for (int k = 0; k < count; ++k) {
            // A parent or another offspring of this parent (one allele
            // shared), or its full sibling (each allele shared with 1/2).
            const bool germain = h.entier(3) == 2;
            std::vector<int> r(2 * loci, -1);
            for (std::size_t l = 0; l < loci; ++l) {
                if (germain) {
                    for (std::size_t c = 0; c < 2; ++c) {
                        const int a = g[2 * l + c];
                        r[2 * l + c] = h.uniforme() < 0.5 && a >= 0 ? a : t.tirer(l, h);
                    }
                } else {
                    r[2 * l] = transmettre(g, l, h, t);
                    r[2 * l + 1] = t.tirer(l, h);
                }
            }
            individu a;
            a.sex = sex;
            a.birth = pop[static_cast<std::size_t>(donneur)].birth;
            a.death = pop[static_cast<std::size_t>(donneur)].death;
            a.noms = s.enfant.noms + (role == 0 ? "_female_relative_" : "_male_relative_") +
                     std::to_string(k + 1);
            a.genotype = typer(r, p, h, t, a.missing_alleles);
            s.apparentes[role].push_back(std::move(a));
        }
    }
    std::vector<int> vrai(2 * loci);
    for (std::size_t l = 0; l < loci; ++l) {
        vrai[2 * l] = transmettre(genes[0], l, h, t);
        vrai[2 * l + 1] = transmettre(genes[1], l, h, t);
    }
    s.enfant.genotype = typer(vrai, p, h, t, s.enfant.missing_alleles);
    return s;
}

// The individuals of `pop` are moved into the simulated population and
// back, whatever happens in between.
class emprunt {
  public:
    emprunt(std::vector<individu>& pop, std::vector<individu>& sim, std::vector<int>& place)
        : pop_(pop), sim_(sim), place_(place) {}
    ~emprunt() {
        for (std::size_t j = 0; j < place_.size(); ++j)
            pop_[j] = std::move(sim_[static_cast<std::size_t>(place_[j])]);
    }

  private:
    std::vector<individu>& pop_;
    std::vector<individu>& sim_;
    std::vector<int>& place_;
};

const std::vector<double> grille_p = {0,    0.5,  0.6,  0.7,   0.8,   0.85,  0.9,
                                      0.95, 0.98, 0.99, 0.995, 0.999, 0.9999};
const std::vector<double> grille_llr = {-HUGE_VAL, -1, 0, 0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 6};

void reel(std::ostream& os, double v) {
    if (std::isnan(v)) {
        os << "NA";
        return;
    }
    if (std::isinf(v)) {
        os << (v > 0 ? "Inf" : "-Inf");
        return;
    }
    char b[40];
    const auto fin = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr;
    os.write(b, fin - b);
}

// Simulated offspring debut .. debut + lot - 1, scored; what their
// assignments were, at their numbers.
void simuler_lot(std::vector<individu>& pop, const int nb[3], const AlleleProbabilities& freq,
                 const parametres& p, const tirage_alleles& t, int debut, int batch, int fils,
                 std::vector<char>& assigne, std::vector<char>& juste, std::vector<double>& proba_a,
                 std::vector<double>& controle_a) {
    const int n = nb[0] + nb[1] + nb[2];
    // The simulated offspring, each from its own draws.
    std::vector<simule> enfants(static_cast<std::size_t>(batch));
    for_blocks(batch, fils, 256, [&](long long d, long long f) {
        for (long long k = d; k < f; ++k) {
            const long long number_ = debut + k;
            hasard h(static_cast<std::uint64_t>(static_cast<std::int64_t>(settings.seed)),
                     static_cast<std::uint64_t>(number_));
            enfants[static_cast<std::size_t>(k)] = tirer_enfant(pop, nb, p, t, h, number_);
        }
    });

    // The simulated population: the females of the table and the female
    // relatives, the males and the male relatives, the individuals of
    // unknown sex and the simulated offspring.
    int nr[2] = {0, 0};
    for (const simule& s : enfants)
        for (int role = 0; role < 2; ++role)
            nr[role] += static_cast<int>(s.apparentes[role].size());
    const int nb_sim[3] = {nb[0] + nr[0], nb[1] + nr[1], nb[2] + batch};
    const int total = nb_sim[0] + nb_sim[1] + nb_sim[2];
    std::vector<int> place(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        place[static_cast<std::size_t>(j)] = j < nb[0]           ? j
                                             : j < nb[0] + nb[1] ? j + nr[0]
                                                                 : j + nr[0] + nr[1];
    std::vector<individu> sim(static_cast<std::size_t>(total));
    candidats_prives prives;
    prives.exclus.assign(static_cast<std::size_t>(total), 0);
    prives.de.resize(static_cast<std::size_t>(total));
    std::vector<int> position(static_cast<std::size_t>(batch));
    {
        int next[2] = {nb[0], nb_sim[0] + nb[1]};
        for (int k = 0; k < batch; ++k) {
            simule& s = enfants[static_cast<std::size_t>(k)];
            const int pos = nb_sim[0] + nb_sim[1] + nb[2] + k;
            position[static_cast<std::size_t>(k)] = pos;
            for (int role = 0; role < 2; ++role)
                for (individu& a : s.apparentes[role]) {
                    const int x = next[role]++;
                    sim[static_cast<std::size_t>(x)] = std::move(a);
                    prives.exclus[static_cast<std::size_t>(x)] = 1;
                    prives.de[static_cast<std::size_t>(pos)].push_back(x);
                }
            sim[static_cast<std::size_t>(pos)] = std::move(s.enfant);
            prives.exclus[static_cast<std::size_t>(pos)] = 1;
        }
    }
    {
        for (int j = 0; j < n; ++j)
            sim[static_cast<std::size_t>(place[static_cast<std::size_t>(j)])] =
                std::move(pop[static_cast<std::size_t>(j)]);
        const emprunt rendu(pop, sim, place);
        contexte ctx(sim, nb_sim, &freq, fils, &prives);
        ctx.attribuer = true;
        if (!ctx.relationship_check) {
            ctx.relationship_check = std::make_unique<RelationshipCheck>(freq, settings.error_rate);
            ctx.relationship_check->tabulate(*ctx.classes);
        }
        for_blocks(batch, fils, 16, [&](long long d, long long f) {
            espace ws;
            resultat r;
            for (long long k = d; k < f; ++k) {
                const std::size_t sk = static_cast<std::size_t>(k);
                score(ctx, ws, position[sk], r);
                const attribution a = attribuer(ctx, r);
                if (a.mere < 0 && a.pere < 0) continue;
                const simule& s = enfants[sk];
                const std::size_t sn = static_cast<std::size_t>(debut) + sk;
                const int vm = s.vrai[0] < 0 ? -1 : place[static_cast<std::size_t>(s.vrai[0])];
                const int vp = s.vrai[1] < 0 ? -1 : place[static_cast<std::size_t>(s.vrai[1])];
                assigne[sn] = 1;
                juste[sn] = (a.mere < 0 || a.mere == vm) && (a.pere < 0 || a.pere == vp);
                proba_a[sn] = a.p;
                controle_a[sn] = a.controle;
            }
        });
    }
}

} // namespace

niveaux choisir_niveaux(const std::vector<seuil_simule>& grille) {
    niveaux n;
    const auto choisir = [&](double plafond, niveau& v) {
        long long mieux = 0;
        for (const seuil_simule& s : grille) {
            // Too few assignments to tell a share of false ones as small
            // as the cap (fewer than 100 for 1%) give no level.
            if (static_cast<double>(s.assignes) * plafond < 1.0) continue;
            const double fdr = static_cast<double>(s.faux) / static_cast<double>(s.assignes);
            if (fdr > plafond) continue;
            const long long vrais = s.assignes - s.faux;
            if (vrais > mieux) {
                mieux = vrais;
                v = {true, s.p, s.llr, fdr};
            }
        }
    };
    choisir(0.01, n.strict);
    choisir(0.05, n.relache);
    return n;
}

simulation simuler(std::vector<individu>& pop, const int nb[3], const AlleleProbabilities& freq,
                   int count, int fils, int taille_lot) {
    simulation res;
    res.seuils_p = grille_p;
    res.seuils_llr = grille_llr;
    const int n = nb[0] + nb[1] + nb[2];
    if (n == 0 || count <= 0) return res;
    parametres p{};
    p.loci = settings.locus_count > 0 ? settings.locus_count : 0;
    p.erreur = settings.error_rate;
    p.echantillonnage = settings.sampling_rate;
    p.apparentes = settings.simulated_relatives;
    {
        long long missing_count = 0;
        for (int j = 0; j < n; ++j)
            for (std::size_t l = 0; l < static_cast<std::size_t>(p.loci); ++l) {
                const std::vector<int>& g = pop[static_cast<std::size_t>(j)].genotype;
                missing_count += g[2 * l] < 0 || g[2 * l + 1] < 0;
            }
        p.missing = p.loci == 0 ? 0.0
                                : static_cast<double>(missing_count) /
                                      (static_cast<double>(n) * static_cast<double>(p.loci));
        res.taux_manquant = p.missing;
    }
    const tirage_alleles t(freq);

    // In batches, so that the simulated individuals held at once stay few
    // whatever their number; each offspring's draws depend on its number
    // alone, and its candidates are the table's and its own relatives, so
    // the batches change nothing.
    std::vector<char> juste(static_cast<std::size_t>(count), 0);
    std::vector<char> assigne(static_cast<std::size_t>(count), 0);
    std::vector<double> proba_a(static_cast<std::size_t>(count), 0);
    std::vector<double> controle_a(static_cast<std::size_t>(count), 0);
    taille_lot = std::max(1, taille_lot);
    for (int debut = 0; debut < count; debut += taille_lot) {
        const int batch = std::min(taille_lot, count - debut);
        simuler_lot(pop, nb, freq, p, t, debut, batch, fils, assigne, juste, proba_a, controle_a);
    }

    res.simules = count;
    for (const double sp : grille_p)
        for (const double sl : grille_llr) {
            seuil_simule s{sp, sl};
            for (std::size_t k = 0; k < assigne.size(); ++k) {
                if (assigne[k] == 0 || !(proba_a[k] >= sp) || std::isnan(controle_a[k]) ||
                    controle_a[k] < sl)
                    continue;
                ++s.assignes;
                s.faux += juste[k] == 0;
            }
            res.grille.push_back(s);
        }
    res.niveaux_choisis = choisir_niveaux(res.grille);
    return res;
}

void ecrire_seuils(std::ostream& os, const simulation& s) {
    os << "prob_threshold\tllr_threshold\tassigned\tfalse\tassignment_rate\tfalse_rate\t"
          "true_rate\tlevel\n";
    const niveaux& n = s.niveaux_choisis;
    const double total = static_cast<double>(s.simules);
    for (const seuil_simule& x : s.grille) {
        reel(os, x.p);
        os << '\t';
        reel(os, x.llr);
        os << '\t' << x.assignes << '\t' << x.faux << '\t';
        reel(os, total > 0 ? static_cast<double>(x.assignes) / total : NAN);
        os << '\t';
        reel(os,
             x.assignes > 0 ? static_cast<double>(x.faux) / static_cast<double>(x.assignes) : NAN);
        os << '\t';
        reel(os, total > 0 ? static_cast<double>(x.assignes - x.faux) / total : NAN);
        os << '\t';
        const bool st = n.strict.defini && n.strict.p == x.p && n.strict.llr == x.llr;
        const bool re = n.relache.defini && n.relache.p == x.p && n.relache.llr == x.llr;
        os << (st && re ? "strict,relaxed" : st ? "strict" : re ? "relaxed" : "NA") << '\n';
    }
}

std::string annonce_niveaux(const simulation& s) {
    std::ostringstream os;
    const auto dire = [&](const char* nom, const niveau& n, const char* plafond) {
        os << nom << ": ";
        if (!n.defini) {
            os << "none keeps false assignments at most " << plafond;
            return;
        }
        os << "pair or parent probability >= ";
        reel(os, n.p);
        os << " and relationship check >= ";
        reel(os, n.llr);
        os << " (";
        reel(os, 100 * n.fdr);
        os << "% false)";
    };
    os << "Simulated " << s.simules << " offspring; ";
    dire("strict level", s.niveaux_choisis.strict, "1%");
    os << "; ";
    dire("relaxed level", s.niveaux_choisis.relache, "5%");
    os << "\n";
    return os.str();
}
