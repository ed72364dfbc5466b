#include "config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <vector>

#include "log.h"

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
int nbcol, nb_col;

void valeurs_defaut() {
    input = "input.txt";
    pair = "pair.txt";
    without = "without.txt";
    mother = "mother.txt";
    father = "father.txt";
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

void sauter_bom(std::streambuf& sb) {
    if (sb.sgetc() != 0xEF) return;
    char bom[3];
    if (sb.sgetn(bom, 3) == 3 && bom[1] == '\xBB' && bom[2] == '\xBF') return;
    sb.pubseekpos(0);
}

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

// Edits (insertions, deletions, substitutions, swaps of two neighbours)
// between two words, capitals aside.
std::size_t distance(std::string_view a, std::string_view b) {
    const auto bas = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const std::size_t m = b.size();
    std::vector<std::size_t> avant(m + 1), prec(m + 1), cour(m + 1);
    for (std::size_t j = 0; j <= m; ++j) prec[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cour[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const bool egal = bas(a[i - 1]) == bas(b[j - 1]);
            cour[j] = std::min({prec[j] + 1, cour[j - 1] + 1, prec[j - 1] + (egal ? 0 : 1)});
            if (i > 1 && j > 1 && bas(a[i - 1]) == bas(b[j - 2]) && bas(a[i - 2]) == bas(b[j - 1]))
                cour[j] = std::min(cour[j], avant[j - 2] + 1);
        }
        std::swap(avant, prec);
        std::swap(prec, cour);
    }
    return prec[m];
}

// An entry whose keyword is none of `connus`: it is ignored, with a word
// naming the nearest keywords (within two edits, or equal but for capitals).
void mot_inconnu(const std::string& cle, std::vector<std::string_view> connus) {
    if (cle.empty()) {
        avertir("\nparam.txt: a \"#\" without a keyword, ignored; every \"#\" starts an entry, "
                "so comments must not hold one\n");
        return;
    }
    std::sort(connus.begin(), connus.end());
    std::size_t meilleure = 2;
    std::string proches;
    for (std::string_view k : connus) {
        const std::size_t d = distance(cle, k);
        if (d > meilleure) continue;
        if (d < meilleure) proches.clear();
        meilleure = d;
        proches += (proches.empty() ? "" : " or ") + std::string(k);
    }
    avertir("\nparam.txt: unknown keyword \"" + cle + "\", entry ignored" +
            (proches.empty() ? std::string(" (the keywords are listed in the README)")
                             : "; did you mean " + proches + "?") +
            "\n");
}
} // namespace

void lire_param(std::istream& file) {
    std::streambuf& sb = *file.rdbuf();
    struct texte {
        const char* cle;
        std::string* valeur;
    };
    const texte textes[] = {{"input", &input},
                            {"pair", &pair},
                            {"without", &without},
                            {"mother", &mother},
                            {"father", &father}};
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
            if (cle == e.cle) {
                lire_nombre(file, cle, *e.valeur);
                connu = true;
            }
        for (const reel& r : reels)
            if (cle == r.cle) {
                lire_nombre(file, cle, *r.valeur);
                connu = true;
            }
        if (connu) continue;
        std::vector<std::string_view> connus = {"missing_data", "separator"};
        for (const texte& t : textes) connus.push_back(t.cle);
        for (const entier& e : entiers) connus.push_back(e.cle);
        for (const reel& r : reels) connus.push_back(r.cle);
        mot_inconnu(cle, std::move(connus));
    }
}

namespace {
namespace fs = std::filesystem;

// Opens a file to read; on failure, the system's reason (a folder is no file
// to read, though the system would open it).
std::string ouvrir(std::ifstream& file, const std::string& nom) {
    std::error_code ec;
    if (fs::is_directory(nom, ec)) return std::generic_category().message(EISDIR);
    errno = 0;
    file.open(nom, std::ios::binary);
    if (file.is_open()) return std::string();
    const int e = errno;
    return e != 0 ? std::generic_category().message(e) : "cannot be read";
}
} // namespace

void init_param() {
    std::ifstream file;
    const std::string raison = ouvrir(file, "param.txt");
    if (!file.is_open()) {
        std::cerr << "\nparam.txt : couldn't open file"
                  << "\ndefault value used \nparam.txt: " << raison << std::endl;
        return;
    }
    sauter_bom(*file.rdbuf());
    lire_param(file);
}

void ouvrir_table(std::ifstream& file, const std::string& nom) {
    const std::string raison = ouvrir(file, nom);
    if (!file.is_open()) throw arret("\nCouln't open input file\n" + nom + ": " + raison + "\n");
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

bool meme_fichier(const std::string& a, const std::string& b) {
    std::error_code ec;
    const fs::path pa = fs::absolute(a, ec).lexically_normal();
    const fs::path pb = fs::absolute(b, ec).lexically_normal();
    if (pa == pb) return true;
    return fs::equivalent(pa, pb, ec) && !ec;
}

// A result file must be neither the parameter file, nor the input table,
// nor another result file: it would overwrite what the user gave, or mix
// two results in one file.
void verifier_noms() {
    const std::string* resultats[] = {&pair, &without, &mother, &father};
    for (std::size_t r = 0; r < 4; ++r) {
        const std::string& nom = *resultats[r];
        if (meme_fichier(nom, "param.txt"))
            throw arret("\nResult file " + nom +
                        " is the same file as the parameter file param.txt\n");
        if (meme_fichier(nom, input))
            throw arret("\nResult file " + nom + " is the same file as the input table " + input +
                        "\n");
        for (std::size_t q = 0; q < r; ++q)
            if (meme_fichier(nom, *resultats[q]))
                throw arret("\nResult file " + nom + " is the same file as result file " +
                            *resultats[q] + "\n");
    }
}

// Columns of the first data row, counted as the row reader reads them.
int compter_colonnes(std::streambuf& sb) {
    int c;
    int n = 0;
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

// The separator in force, as a message names it.
std::string nom_separateur() {
    switch (separator) {
    case '\t':
        return "tab";
    case ' ':
        return "esp (blanks)";
    case '\0':
        return "NUL (#separator= with no value)";
    default:
        return std::string("\"") + separator + "\"";
    }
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

    std::ifstream file;
    ouvrir_table(file, input);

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

    std::streambuf& sb = *file.rdbuf();
    sauter_bom(sb);
    if (header != 0) sauter_ligne(sb);
    nb_col = compter_colonnes(sb);

    sb.pubseekpos(0);
    sauter_bom(sb);
    if (header != 0) sauter_ligne(sb);
    const long long detecte = compter_lignes(sb);

    const long long colonnes = static_cast<long long>(nb_col) - nbcol - nb_other_col;
    const long long demande = 2LL * nb_loci;
    const std::string& nom = input;
    if (demande != colonnes) {
        std::cerr << "\nDetected number of columns=" << nb_col << std::endl;
        if (colonnes / 2 > nb_loci)
            avertir("Only " + std::to_string(nb_loci) + " of the " + std::to_string(colonnes / 2) +
                    " loci of " + nom + " are used; set #nb_loci=" + std::to_string(colonnes / 2) +
                    " to use them all\n");
    }
    if (detecte != pop_size) {
        std::cerr << "\nDetected population size=" << detecte << std::endl;
        if (detecte > pop_size)
            avertir("Only the first " + std::to_string(pop_size) + " of the " +
                    std::to_string(detecte) + " rows of " + nom +
                    " are read; set #pop_size=" + std::to_string(detecte) + " to read them all\n");
    }
    if (detecte < pop_size) {
        pop_size = static_cast<int>(detecte);
        std::cerr << "Using " << pop_size << " individuals" << std::endl;
    }
    if (demande > colonnes) {
        // Loci asked for and not one in the table: most likely the wrong
        // separator, and a run would pair every date-compatible individual.
        if (nb_loci > 0 && detecte > 0 && colonnes < 2)
            throw arret("\nNo genotype columns in " + nom + ": its first data row has " +
                        std::to_string(nb_col) + (nb_col == 1 ? " column" : " columns") +
                        " with the separator " + nom_separateur() +
                        ", and the genotype would start at column " +
                        std::to_string(nbcol + nb_other_col + 1) +
                        ". The run stops: set #separator to the table's separator (tab, esp or "
                        "the character), or #nb_loci=0 for a run on dates alone\n");
        nb_loci = colonnes > 0 ? static_cast<int>(colonnes / 2) : 0;
        std::cout << "Using " << nb_loci << " loci" << std::endl;
    }
}
