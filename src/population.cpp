#include "population.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <streambuf>
#include <string>

#include "config.h"
#include "constats.h"
#include "entree.h"
#include "log.h"
#include "parallele.h"

individu::individu()
    : genotype(2 * static_cast<std::size_t>(settings.locus_count), -1),
      autre(static_cast<std::size_t>(settings.other_columns), "NA"),
      nb_na(2 * settings.locus_count) {}

namespace {
// Sex, dates, alleles and other columns keep at most this many characters.
constexpr std::size_t court_max = 8;

bool missing(const std::string& champ) {
    return champ.empty() || champ == settings.missing_code;
}

bool blanc(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int entier(const std::string& texte, bool& seul) {
    std::size_t i = 0;
    while (i < texte.size() && blanc(texte[i])) ++i;
    bool negatif = false;
    if (i < texte.size() && (texte[i] == '+' || texte[i] == '-')) negatif = texte[i++] == '-';
    const std::size_t chiffres = i;
    long long v = 0;
    for (; i < texte.size() && texte[i] >= '0' && texte[i] <= '9'; ++i)
        if (v < 1000000000LL) v = v * 10 + (texte[i] - '0');
    seul = i > chiffres;
    for (; i < texte.size(); ++i)
        if (!blanc(texte[i])) seul = false;
    return static_cast<int>(negatif ? -v : v);
}

namespace {

// Reads one line's fields one after the other; once the line has ended every
// further field is empty and nothing more is read.
class lecteur_ligne {
  public:
    explicit lecteur_ligne(std::streambuf& sb) : sb_(sb) {}

    const std::string& suivant(std::size_t t_max) {
        if (fin_ != fin_champ::separator) {
            champ_.clear();
            courte_ = true;
            return champ_;
        }
        fin_ = lire_champ(sb_, settings.separator, t_max, false, champ_);
        // With blanks as separator an empty field only comes from blanks at
        // the end of the line: there was no field left.
        if (settings.separator == ' ' && champ_.empty()) courte_ = true;
        return champ_;
    }
    bool fin_fichier() const { return fin_ == fin_champ::end_of_file; }
    bool courte() const { return courte_; }
    void finir_ligne() {
        if (fin_ == fin_champ::separator) sauter_ligne(sb_);
    }

  private:
    std::streambuf& sb_;
    std::string champ_;
    fin_champ fin_ = fin_champ::separator;
    bool courte_ = false;
};
} // namespace

ligne_lue individu::lire(std::istream& file, constats* vu, long long ligne) {
    lecteur_ligne champs(*file.rdbuf());
    const std::string& id = champs.suivant(sans_limite);
    if (id.empty()) {
        if (champs.fin_fichier()) return ligne_lue::end_of_table;
        champs.finir_ligne();
        return ligne_lue::empty;
    }
    noms = id;
    if (vu != nullptr) vu->identifiant(noms, ligne);
    // A date or an allele; text there is noted with its place.
    const auto nombre = [&](const std::string& champ, int colonne, textes_nombre constats::*genre) {
        bool seul;
        const int v = entier(champ, seul);
        if (!seul && vu != nullptr) vu->texte(vu->*genre, ligne, colonne, champ, v);
        return v;
    };
    for (int i = 0; i <= settings.leading_columns - 2; ++i) {
        const int role = settings.column_roles[i];
        const std::string& champ = champs.suivant(role == 5 || role == 6 ? sans_limite : court_max);
        switch (role) {
        case 2:
            sexe = missing(champ) ? 'N' : champ[0];
            if (vu != nullptr) vu->sexe(champ, missing(champ), ligne);
            break;
        case 3:
            birth = missing(champ) ? -1.0 : nombre(champ, i + 2, &constats::dates);
            break;
        case 4:
            death = missing(champ) ? -1.0 : nombre(champ, i + 2, &constats::dates);
            break;
        case 5:
            mere = missing(champ) ? "NA" : champ;
            break;
        case 6:
            pere = missing(champ) ? "NA" : champ;
            break;
        default:
            throw arret("\nBad list of columns\n");
        }
    }
    for (std::string& a : autre) a = champs.suivant(court_max);
    const int premiere_allele = settings.leading_columns + settings.other_columns + 1;
    for (std::size_t i = 0; i < genotype.size(); ++i) {
        const std::string& champ = champs.suivant(court_max);
        if (missing(champ))
            genotype[i] = -1;
        else {
            genotype[i] = nombre(champ, premiere_allele + static_cast<int>(i), &constats::alleles);
            --nb_na;
        }
    }
    const bool courte = champs.courte();
    champs.finir_ligne();
    if (courte && vu != nullptr) vu->courte(ligne);
    return courte ? ligne_lue::short_row : ligne_lue::complete;
}

namespace {
// Dates are whole numbers; they are written as such whatever the precision
// the stream has been given for probabilities.
long long date_entiere(double d) {
    return static_cast<long long>(d);
}
} // namespace

void individu::afficher(std::ostream& os) const {
    os << noms << ' ' << date_entiere(birth) << ' ' << date_entiere(death) << '\n';
    for (std::size_t k = 0; k + 1 < genotype.size(); k += 2)
        os << genotype[k] << ' ' << genotype[k + 1] << '|';
    os << '\n' << nb_na << '\n';
}

void individu::afficher() const {
    afficher(std::cout);
}

void individu::ecrire(std::ostream& os) const {
    os << std::setw(8) << noms << '\t';
    if (settings.birth_column != 0) os << std::setw(4) << date_entiere(birth) << '\t';
    if (settings.death_column != 0) os << std::setw(4) << date_entiere(death) << '\t';
    for (const std::string& a : autre) os << a << '\t';
}

namespace {
// A stretch of the table in memory, read as a stream.
class flux_texte : public std::streambuf {
  public:
    flux_texte(char* debut, char* fin) { setg(debut, debut, fin); }
};

// The rows of one stretch of whole lines: the individuals kept, by sex
// group, the findings, and the rows read (those with an identifier).
struct lot {
    std::vector<individu> groupes[3]; // females, males, unknown sex
    constats vu;
    long long lus = 0;
    long long lignes = 0; // line ends in the stretch
    char *debut = nullptr, *fin = nullptr;
};

// Reads at most `limite` rows of the lot's stretch, whose first line is the
// table's line `premiere`.
void lire_lot(lot& l, long long premiere, long long limit) {
    for (std::vector<individu>& g : l.groupes) g.clear();
    l.vu = constats();
    l.lus = 0;
    flux_texte tampon(l.debut, l.fin);
    std::istream file(&tampon);
    long long ligne = premiere - 1;
    while (l.lus < limit) {
        individu ind;
        ++ligne;
        const ligne_lue etat = ind.lire(file, &l.vu, ligne);
        if (etat == ligne_lue::end_of_table) break;
        if (etat == ligne_lue::empty) continue;
        ++l.lus;
        if (ind.nb_na > settings.max_missing) continue;
        const int g = ind.sexe == 'F' ? 0 : ind.sexe == 'M' ? 1 : 2;
        l.groupes[g].push_back(std::move(ind));
    }
}

// Reads up to `n` characters from sb to the end of `t`; fewer only at the
// end of the input. The string grows with what is read, so that a small
// table costs no block-sized buffer.
void fill(std::streambuf& sb, std::string& t, std::size_t n) {
    char morceau[1 << 16];
    for (std::size_t lu = 0; lu < n;) {
        const std::streamsize k =
            sb.sgetn(morceau, static_cast<std::streamsize>(std::min(sizeof morceau, n - lu)));
        if (k <= 0) break;
        t.append(morceau, static_cast<std::size_t>(k));
        lu += static_cast<std::size_t>(k);
    }
}
} // namespace

void init_pop(const std::string& nom, std::vector<individu>& pop, int nb[3], std::size_t bloc) {
    entree table(nom);
    if (!table.ouverte())
        throw arret("\nCouln't open input file\n" + nom + ": " + raison_fermee(nom) + "\n");
    std::istream& file = table.flux();
    std::streambuf& sb = *file.rdbuf();
    sauter_bom(sb);
    if (settings.header != 0) sauter_ligne(sb);

    // The table is read in blocks of whole lines; each block is cut into
    // stretches read on the threads, and the stretches are put together in
    // line order, so the individuals, their order and the findings are those
    // of one reading from the first line on. The stretch in which the
    // pop_size-th row falls is read again, alone, up to that row.
    const int fils = nombre_threads();
    const std::size_t taille_bloc =
        static_cast<std::size_t>(std::max(1, fils)) * (bloc > 0 ? bloc : std::size_t{8} << 20);
    std::vector<individu> groupes[3];
    nb[0] = nb[1] = nb[2] = 0;
    constats vu;
    long long ligne = settings.header != 0 ? 1 : 0; // lines before the block
    long long lus = 0;
    std::string tampon;
    std::vector<lot> lots(static_cast<std::size_t>(std::max(1, fils)));
    bool fini = false;
    while (!fini && lus < settings.population_size) {
        const std::size_t avant = tampon.size();
        fill(sb, tampon, taille_bloc);
        const bool dernier = tampon.size() < avant + taille_bloc;
        std::size_t coupe = tampon.size();
        if (!dernier) {
            const std::size_t nl = tampon.rfind('\n');
            if (nl == std::string::npos) continue; // a line longer than the block
            coupe = nl + 1;
        }
        // Stretches of about equal size, each ending at a line end.
        char* const base = tampon.data();
        std::size_t d = 0;
        for (std::size_t k = 0; k < lots.size(); ++k) {
            std::size_t f = k + 1 == lots.size() ? coupe : coupe / lots.size() * (k + 1);
            if (f < d) f = d;
            if (f < coupe) {
                const void* p = std::memchr(base + f, '\n', coupe - f);
                f = p == nullptr ? coupe
                                 : static_cast<std::size_t>(static_cast<const char*>(p) - base) + 1;
            }
            lots[k].debut = base + d;
            lots[k].fin = base + f;
            d = f;
        }
        for_blocks(static_cast<long long>(lots.size()), fils, 1, [&](long long a, long long b) {
            for (long long k = a; k < b; ++k) {
                lot& l = lots[static_cast<std::size_t>(k)];
                l.lignes = std::count(l.debut, l.fin, '\n');
            }
        });
        std::vector<long long> premieres(lots.size());
        long long l = ligne;
        for (std::size_t k = 0; k < lots.size(); ++k) {
            premieres[k] = l + 1;
            l += lots[k].lignes;
        }
        const long long rest = settings.population_size - lus;
        for_blocks(static_cast<long long>(lots.size()), fils, 1, [&](long long a, long long b) {
            for (long long k = a; k < b; ++k)
                lire_lot(lots[static_cast<std::size_t>(k)], premieres[static_cast<std::size_t>(k)],
                         rest);
        });
        for (std::size_t k = 0; k < lots.size() && !fini; ++k) {
            lot& l = lots[k];
            if (lus + l.lus > settings.population_size)
                lire_lot(l, premieres[k], settings.population_size - lus);
            lus += l.lus;
            vu.fusionner(l.vu);
            for (int g = 0; g < 3; ++g)
                for (individu& ind : l.groupes[g]) groupes[g].push_back(std::move(ind));
            ligne += l.lignes;
            if (lus >= settings.population_size) fini = true;
        }
        for (lot& l : lots)
            for (std::vector<individu>& g : l.groupes) g.clear();
        tampon.erase(0, coupe);
        if (dernier) fini = true;
    }
    for (int g = 0; g < 3; ++g) nb[g] = static_cast<int>(groupes[g].size());
    avertir_constats(vu, nom);

    pop.clear();
    pop.reserve(static_cast<std::size_t>(nb[0]) + nb[1] + nb[2]);
    for (std::vector<individu>& g : groupes)
        for (individu& ind : g) pop.push_back(std::move(ind));
}

void ranger_population(std::vector<individu>& lus, std::vector<individu>& pop, int nb[3]) {
    nb[0] = nb[1] = nb[2] = 0;
    for (const individu& ind : lus)
        if (ind.nb_na <= settings.max_missing) ++nb[ind.sexe == 'F' ? 0 : ind.sexe == 'M' ? 1 : 2];
    pop.clear();
    pop.reserve(static_cast<std::size_t>(nb[0]) + nb[1] + nb[2]);
    for (const char groupe : {'F', 'M', 'N'})
        for (individu& ind : lus) {
            if (ind.nb_na > settings.max_missing) continue;
            const char s = ind.sexe == 'F' || ind.sexe == 'M' ? ind.sexe : 'N';
            if (s == groupe) pop.push_back(std::move(ind));
        }
    lus.clear();
}

cherche_ind::cherche_ind(const std::vector<individu>& pop, int nb) : nb_(nb) {
    index_.reserve(static_cast<std::size_t>(nb > 0 ? nb : 0));
    for (int i = 0; i < nb; ++i) index_.emplace(pop[static_cast<std::size_t>(i)].noms, i);
}

int cherche_ind::operator()(const std::string& nom) const {
    const auto it = index_.find(nom);
    return it == index_.end() ? nb_ : it->second;
}
