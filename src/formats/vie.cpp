/*
 * Reads a delimited table of individuals, one row each under a header line, into a table_vie. The
 * header comes first: it settles the separator and gives each column a role, and every row is then
 * split and stored by that list of roles. Faults that make the table unusable, such as a missing
 * id column or a repeated identifier, stop the reading through arret. Lesser oddities (short rows,
 * text in dates, unusual sex codes) are counted on the way and reported once each after the last
 * row.
 */
#include "formats/vie.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "entree.h"
#include "log.h"
#include "population.h"

namespace {
// Sex, dates and other columns keep at most this many characters, as in the
// input table.
constexpr std::size_t court_max = 8;

// autre must stay last: its value, 6, sizes the counters in lire_vie, so the named roles before it
// are valid indices and autre itself is not.
enum role { id, sexe, birth, death, mere, pere, autre };

std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

// Tabs are left alone, since a tab may be the separator and mark an empty field. The \r is what
// getline leaves on files with CRLF line ends.
std::string sans_blancs(const std::string& t) {
    std::size_t d = 0, f = t.size();
    while (d < f && (t[d] == ' ' || t[d] == '\r')) ++d;
    while (f > d && (t[f - 1] == ' ' || t[f - 1] == '\r')) --f;
    return t.substr(d, f - d);
}

// k separators give k + 1 fields, empty ones included: a,,b, cut at commas gives a, an empty
// field, b and a last empty field. Quotes have no special meaning, so a separator inside them
// still cuts.
void couper(const std::string& ligne, char sep, std::vector<std::string>& champs) {
    champs.clear();
    std::size_t d = 0;
    for (;;) {
        const std::size_t f = ligne.find(sep, d);
        champs.push_back(sans_blancs(ligne.substr(d, f == std::string::npos ? f : f - d)));
        if (f == std::string::npos) return;
        d = f + 1;
    }
}

bool missing(const std::string& champ) {
    return champ.empty() || champ == settings.missing_code;
}

std::string minuscules(std::string t) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast to unsigned char.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Case does not matter, so ID and Id both name the id column. An unknown or empty name is no
// error: it gives autre.
role role_de(const std::string& nom) {
    static const std::map<std::string, role> roles = {{"id", id},       {"sex", sexe},
                                                      {"birth", birth}, {"death", death},
                                                      {"mother", mere}, {"father", pere}};
    const auto it = roles.find(minuscules(nom));
    return it == roles.end() ? autre : it->second;
}
} // namespace

// Rows keep the order of the file. A throw abandons the whole table, so the caller never gets one
// read halfway.
table_vie lire_vie(const std::string& nom) {
    table_vie t;
    t.nom = nom;
    entree source(nom);
    if (!source.ouverte())
        throw arret("\nCouln't open input file\n" + nom + ": " + raison_fermee(nom) + "\n");
    std::istream& file = source.flux();
    // Must come before the first getline: a byte order mark left in place would join the first
    // column's name, and id would not be recognised there.
    sauter_bom(*file.rdbuf());

    std::string ligne;
    if (!std::getline(file, ligne) || sans_blancs(ligne).empty())
        throw arret("\n" + nom + ": no header line; the life-history table's first line names " +
                    "its columns (id, and any of sex, birth, death, mother, father)\n");
    // The separator: TAB if the header holds one, else a comma, else a
    // semicolon (as spreadsheets of some locales write).
    char sep = '\t';
    // A header with none of the three keeps TAB and counts as a single column. In a mixed header
    // the order decides: id,birth;place is cut at the comma, into id and birth;place.
    for (const char c : {'\t', ',', ';'})
        if (ligne.find(c) != std::string::npos) {
            sep = c;
            break;
        }
    std::vector<std::string> champs;
    couper(ligne, sep, champs);
    // roles[c] holds for column c in every row. Other columns leave the loop before vus is
    // indexed, so they alone may share a name.
    std::vector<role> roles;
    std::vector<int> vus(autre, 0);
    for (std::size_t c = 0; c < champs.size(); ++c) {
        const role r = role_de(champs[c]);
        roles.push_back(r);
        if (r == autre) {
            t.autres.push_back(champs[c]);
            continue;
        }
        if (vus[r]++ > 0)
            throw arret("\n" + nom + ", line 1: the header names the column " + cite(champs[c]) +
                        " twice\n");
    }
    if (vus[id] == 0)
        throw arret("\n" + nom + ", line 1: no id column in the header (" +
                    std::to_string(champs.size()) + (champs.size() == 1 ? " column" : " columns") +
                    ", the first " + cite(champs[0]) +
                    "); the life-history table needs a column named id, whose identifiers are "
                    "matched with the genotype file's samples\n");
    // Only the header counts here: a column whose fields are all missing still sets its flag.
    t.a_sexe = vus[sexe] > 0;
    t.a_birth = vus[birth] > 0;
    t.a_death = vus[death] > 0;
    t.a_mere = vus[mere] > 0;
    t.a_pere = vus[pere] > 0;

    // What is worth a warning, told once for the whole table.
    long long courtes = 0, premiere_courte = 0;
    long long textes = 0, ligne_texte = 0;
    std::size_t colonne_texte = 0;
    std::string texte;
    int lu_texte = 0;
    std::map<std::string, std::pair<long long, long long>> codes; // count, first line
    std::unordered_map<std::string, long long> premieres;

    // Blank lines are counted too, so that the messages give the line numbers an editor shows.
    for (long long numero = 2; std::getline(file, ligne); ++numero) {
        // Only spaces and \r make a line blank. One of bare separators goes on and is stopped
        // below, by its field count or its empty identifier.
        if (sans_blancs(ligne).empty()) continue;
        couper(ligne, sep, champs);
        if (champs.size() > roles.size())
            throw arret("\n" + nom + ", line " + std::to_string(numero) + ": " +
                        std::to_string(champs.size()) + " fields, but the header names " +
                        std::to_string(roles.size()) + " columns\n");
        if (champs.size() < roles.size()) {
            if (courtes++ == 0) premiere_courte = numero;
            // The added fields are empty, so missing() holds for them, and champs[c] exists for
            // every role in the loop below.
            champs.resize(roles.size());
        }
        table_vie::ligne l;
        l.numero = numero;
        for (std::size_t c = 0; c < roles.size(); ++c) {
            const std::string& champ = champs[c];
            // A missing date becomes -1. Any other is cut to court_max characters before it is
            // read, so 2001-05-17 reaches entier as 2001-05-.
            const auto date = [&]() -> double {
                if (missing(champ)) return -1.0;
                const std::string court = champ.substr(0, court_max);
                bool seul;
                const int v = entier(court, seul);
                // The && matters: textes grows only when seul is false, and the place and text are
                // kept for the first such field alone.
                if (!seul && textes++ == 0) {
                    ligne_texte = numero;
                    colonne_texte = c + 1;
                    texte = court;
                    lu_texte = v;
                }
                return v;
            };
            switch (roles[c]) {
            case id:
                l.id = champ;
                break;
            case sexe:
                // The first character is kept as it stands: Female gives F, while f or 1 is stored
                // as such and counted with the other codes. An empty field is missing, so champ[0]
                // is read only where there is one.
                l.sexe = missing(champ) ? 'N' : champ[0];
                if (!missing(champ) && l.sexe != 'F' && l.sexe != 'M') {
                    // The map starts a new code at two zeros, so a count of 0 marks its first
                    // line. Codes alike in their first 8 characters are counted as one.
                    auto& [nombre, premiere] = codes[champ.substr(0, court_max)];
                    if (nombre++ == 0) premiere = numero;
                }
                break;
            case birth:
                l.birth = date();
                break;
            case death:
                l.death = date();
                break;
            case mere:
                l.mere = missing(champ) ? "NA" : champ;
                break;
            case pere:
                l.pere = missing(champ) ? "NA" : champ;
                break;
            case autre:
                // Pushed in every row, even when empty, so that the k-th entry of a row belongs to
                // the k-th name in t.autres.
                l.autres.push_back(champ.substr(0, court_max));
                break;
            }
        }
        if (l.id.empty())
            throw arret("\n" + nom + ", line " + std::to_string(numero) +
                        ": no identifier in the id column\n");
        // emplace leaves an existing entry untouched, so it->second is the line that first used
        // the identifier. Identifiers are compared exactly, case included.
        const auto [it, nouveau] = premieres.emplace(l.id, numero);
        if (!nouveau)
            throw arret("\nDuplicate identifier in " + nom + ": " + cite(l.id) + " at lines " +
                        std::to_string(it->second) + " and " + std::to_string(numero) +
                        "; every individual needs its own identifier to be matched with the "
                        "genotype file's samples\n");
        t.lignes.push_back(std::move(l));
    }

    if (courtes > 0)
        avertir("\nShort rows in " + nom + ": " + std::to_string(courtes) + ", the first at line " +
                std::to_string(premiere_courte) +
                "; their missing fields are read as missing values\n");
    if (textes > 0)
        avertir("\nText in date fields of " + nom + ": " + std::to_string(textes) +
                ", the first at line " + std::to_string(ligne_texte) + ", column " +
                std::to_string(colonne_texte) + " (" + cite(texte) + ", read as " +
                std::to_string(lu_texte) +
                "); a date must be a whole number, and such a field is read as the number it "
                "starts with (0 when none). Write missing values as " +
                cite(settings.missing_code) + " or set #missing_data to the table's code\n");
    if (!codes.empty()) {
        std::vector<std::pair<std::string, std::pair<long long, long long>>> list(codes.begin(),
                                                                                  codes.end());
        // Most frequent first, then earliest line. A row adds at most one code, so no two codes
        // share a first line and the order is fully determined.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.second.first != b.second.first ? a.second.first > b.second.first
                                                    : a.second.second < b.second.second;
        });
        long long individus = 0, premiere = 0;
        for (const auto& [code, v] : list) {
            individus += v.first;
            // 0 means none yet, as rows are numbered from 2. The list is sorted by count, so the
            // earliest line has to be sought through all of it.
            if (premiere == 0 || v.second < premiere) premiere = v.second;
        }
        std::string texte_codes;
        for (std::size_t i = 0; i < list.size() && i < 5; ++i)
            texte_codes += (i > 0 ? ", " : "") + cite(list[i].first) + " (" +
                           std::to_string(list[i].second.first) + ")";
        if (list.size() > 5)
            texte_codes += ", and " + std::to_string(list.size() - 5) + " more codes";
        avertir("\nOther sex codes in the sex column of " + nom + ": " + texte_codes +
                ", the first at line " + std::to_string(premiere) +
                "; these codes give unknown sex (" + std::to_string(individus) +
                (individus == 1 ? " individual" : " individuals") +
                "), as only a code starting with F or M gives a sex. Write the sexes as F and M, "
                "and missing ones as " +
                cite(settings.missing_code) + "\n");
    }
    return t;
}
