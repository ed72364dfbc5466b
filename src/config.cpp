#include "config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <system_error>

#include "entree.h"
#include "log.h"
#include "outputs.h"

std::string input, pair, without, mother, father;
std::string NA;
int nb_loci, pop_size, header;
char separator;
int sexe_col, birth_col, death_col, mother_col, father_col, nb_other_col;
double age_dif_M, age_dif_F, age_dif2_M, age_dif2_F;
int max_incomp, max_missing, silence, cal_prob;
double error_rate, sampling_rate;
int threads;
int tabcol[5];
int nbcol;
long long nb_col;

void valeurs_defaut() {
    input = "input.txt";
    for (const fichier_resultat& f : registre()) *f.nom = f.defaut;
    NA = std::string(1, '?'); // (a plain literal assignment trips a false -Wrestrict in GCC 12)
    nb_loci = 50;
    pop_size = 1000;
    header = 1;
    separator = '\t';
    sexe_col = 2;
    birth_col = 3;
    death_col = 4;
    mother_col = 5;
    father_col = 0;
    nb_other_col = 0;
    age_dif_M = age_dif_F = age_dif2_M = age_dif2_F = 0.0;
    max_incomp = 10;
    max_missing = 1;
    silence = 0;
    cal_prob = 1;
    error_rate = 0.01;
    sampling_rate = 1.0;
    threads = 0;
    for (int& t : tabcol) t = 0;
    nbcol = 0;
    nb_col = 0;
}

namespace {
// The settings hold their defaults from the start of the process.
const bool defauts_poses = (valeurs_defaut(), true);

constexpr int eof = std::char_traits<char>::eof();

// One character, with a CR right before a line end (or the end of the
// stream) read as part of that line end.
int prendre(std::streambuf& sb) {
    int c = sb.sbumpc();
    if (c == '\r') {
        int d = sb.sgetc();
        if (d == '\n') return sb.sbumpc();
        if (d == eof) return '\n';
    }
    return c;
}

} // namespace

void sauter_ligne(std::streambuf& sb) {
    int c;
    do c = sb.sbumpc();
    while (c != '\n' && c != eof);
}

fin_champ lire_champ(std::streambuf& sb, char sep, std::size_t t_max, bool blanc_termine,
                     std::string& champ) {
    champ.clear();
    const int s = static_cast<unsigned char>(sep);
    int c = prendre(sb);
    while (c == ' ') c = prendre(sb);
    while (c != '\n' && c != eof && c != s && !(blanc_termine && c == ' ')) {
        if (champ.size() >= t_max) break;
        champ.push_back(static_cast<char>(c));
        c = prendre(sb);
    }
    while (c != s && c != '\n' && c != eof) c = prendre(sb);
    if (c == '\n') return fin_champ::ligne;
    if (c == eof) return fin_champ::fichier;
    return fin_champ::separateur;
}

std::string lire(std::istream& file, char sep, std::size_t t_max) {
    std::string champ;
    lire_champ(*file.rdbuf(), sep, t_max, true, champ);
    return champ;
}

std::string lire2(std::istream& file, char sep, std::size_t t_max) {
    std::string champ;
    lire_champ(*file.rdbuf(), sep, t_max, false, champ);
    return champ;
}

namespace {
template <typename T> void lire_nombre(std::istream& file, const std::string& cle, T& valeur) {
    T lu{};
    if (file >> lu) {
        valeur = lu;
        return;
    }
    std::cerr << "\nparam.txt : unreadable value for " << cle << ", previous value kept"
              << std::endl;
    file.clear();
}
} // namespace

void lire_param(std::istream& file) {
    std::streambuf& sb = *file.rdbuf();
    struct texte {
        const char* cle;
        std::string* valeur;
    };
    const texte textes[] = {{"input", &input}};
    struct entier {
        const char* cle;
        int* valeur;
    };
    const entier entiers[] = {
        {"nb_loci", &nb_loci},       {"pop_size", &pop_size},       {"header", &header},
        {"sexe_col", &sexe_col},     {"birth_col", &birth_col},     {"death_col", &death_col},
        {"mother_col", &mother_col}, {"father_col", &father_col},   {"nb_other_col", &nb_other_col},
        {"max_incomp", &max_incomp}, {"max_missing", &max_missing}, {"silence", &silence},
        {"cal_prob", &cal_prob},     {"threads", &threads}};
    struct reel {
        const char* cle;
        double* valeur;
    };
    const reel reels[] = {{"age_dif_M", &age_dif_M},   {"age_dif_F", &age_dif_F},
                          {"age_dif2_M", &age_dif2_M}, {"age_dif2_F", &age_dif2_F},
                          {"error_rate", &error_rate}, {"sampling_rate", &sampling_rate}};
    for (;;) {
        int c;
        do c = sb.sbumpc();
        while (c != '#' && c != eof);
        if (c == eof) return;
        const std::string cle = lire(file, '=', 16);
        bool connu = false;
        for (const texte& t : textes)
            if (cle == t.cle) {
                *t.valeur = lire(file, ' ', sans_limite);
                connu = true;
            }
        for (const fichier_resultat& f : registre())
            if (cle == f.cle) {
                *f.nom = lire(file, ' ', sans_limite);
                connu = true;
            }
        if (connu) continue;
        if (cle == "missing_data") {
            NA = lire(file, ' ', 8);
            continue;
        }
        if (cle == "separator") {
            const std::string s = lire(file, ' ', 8);
            separator = s == "tab" ? '\t' : s == "esp" ? ' ' : s.empty() ? '\0' : s[0];
            continue;
        }
        for (const entier& e : entiers)
            if (cle == e.cle) lire_nombre(file, cle, *e.valeur);
        for (const reel& r : reels)
            if (cle == r.cle) lire_nombre(file, cle, *r.valeur);
    }
}

void init_param() {
    // Settings the user gave but the run cannot read stop it; only a
    // missing file means the defaults.
    struct stat st;
    if (::stat("param.txt", &st) == 0 && !S_ISREG(st.st_mode))
        throw arret(S_ISDIR(st.st_mode)
                        ? avec_raison("\nCouldn't read parameter file param.txt", EISDIR) + "\n"
                        : "\nCouldn't read parameter file param.txt: not a regular file\n");
    std::ifstream file("param.txt");
    if (!file) {
        std::cerr << "\nparam.txt : couldn't open file"
                  << "\ndefault value used " << std::endl;
        return;
    }
    try {
        lire_param(file);
    } catch (const std::ios_base::failure& e) {
        const bool systeme = e.code().category() != std::iostream_category();
        throw arret(avec_raison("\nCouldn't read parameter file param.txt",
                                systeme ? e.code().value() : EIO) +
                    "\n");
    }
}

namespace {

// Settings with which no run can work.
void verifier_valeurs() {
    std::ostringstream msg;
    const auto positif = [&](const char* cle, int v) {
        if (v < 0) msg << "\nBad value for " << cle << ": " << v << " (it must be 0 or more)\n";
    };
    positif("nb_loci", nb_loci);
    positif("pop_size", pop_size);
    positif("nb_other_col", nb_other_col);
    positif("threads", threads);
    if (!(error_rate >= 0.0 && error_rate <= 1.0))
        msg << "\nBad value for error_rate: " << error_rate << " (it must be from 0 to 1)\n";
    if (!(sampling_rate > 0.0 && sampling_rate <= 1.0))
        msg << "\nBad value for sampling_rate: " << sampling_rate
            << " (it must be above 0 and at most 1)\n";
    if (!msg.str().empty()) throw arret(msg.str());
}

// Columns of the first data row, counted as the row reader reads them.
long long compter_colonnes(std::streambuf& sb) {
    int c;
    long long n = 0;
    if (separator == ' ') {
        bool dans_champ = false;
        while ((c = prendre(sb)) != '\n' && c != eof) {
            if (c == ' ')
                dans_champ = false;
            else if (!dans_champ) {
                dans_champ = true;
                ++n;
            }
        }
        return n > 0 ? n : 1;
    }
    const int s = static_cast<unsigned char>(separator);
    while ((c = prendre(sb)) != '\n' && c != eof)
        if (c == s) ++n;
    return n + 1;
}

// Lines holding at least one character before their line end.
long long compter_lignes(std::streambuf& sb) {
    long long lignes = 0;
    bool vide = true;
    for (int c; (c = prendre(sb)) != eof;) {
        if (c == '\n') {
            if (!vide) ++lignes;
            vide = true;
        } else
            vide = false;
    }
    if (!vide) ++lignes;
    return lignes;
}
} // namespace

void check_param() {
    verifier_valeurs();
    verifier_noms();

    entree file(input);
    if (!file.ouverte()) throw arret("\nCouln't open input file\n");

    nbcol = 1;
    for (int& t : tabcol) t = 0;
    const int roles[5] = {sexe_col, birth_col, death_col, mother_col, father_col};
    for (int r = 0; r < 5; ++r) {
        const int c = roles[r];
        if (c == 0) continue;
        if (c < 2 || c > 6) throw arret("\nBad list of columns\n");
        tabcol[c - 2] = r + 2;
        ++nbcol;
    }

    std::streambuf& sb = *file.flux().rdbuf();
    if (header != 0) sauter_ligne(sb);
    nb_col = compter_colonnes(sb);

    sb.pubseekpos(0);
    if (header != 0) sauter_ligne(sb);
    const long long detecte = compter_lignes(sb);

    const long long colonnes = static_cast<long long>(nb_col) - nbcol - nb_other_col;
    const long long demande = 2LL * nb_loci;
    if (demande != colonnes) std::cerr << "\nDetected number of columns=" << nb_col << std::endl;
    if (detecte != pop_size) std::cerr << "\nDetected population size=" << detecte << std::endl;
    if (detecte < pop_size) {
        pop_size = static_cast<int>(detecte);
        std::cerr << "Using " << pop_size << " individuals" << std::endl;
    }
    if (demande > colonnes) {
        nb_loci = colonnes > 0 ? static_cast<int>(colonnes / 2) : 0;
        std::cout << "Using " << nb_loci << " loci" << std::endl;
    }
    // Other columns the table does not hold would only be written empty,
    // each on every line of every result file.
    const long long autres = std::max(nb_col - nbcol, 0LL);
    if (nb_other_col > autres) {
        nb_other_col = static_cast<int>(autres);
        avertir("Using " + std::to_string(nb_other_col) + " other columns\n");
    }
}
