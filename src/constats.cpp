/*
 * Tallies what looks odd in the rows of a table (short rows, text where a number is expected, sex
 * codes, repeated identifiers) and words the tallies as warnings. The recording methods keep
 * counts and the place of the first case instead of every case. Tallies made on separate stretches
 * of rows are joined by fusionner, whose argument must cover the later rows. avertir_constats then
 * reads the finished tally, without changing it, and sends one message per kind of finding to
 * avertir. The row count that the majority test relies on grows in identifiant, so that must be
 * called once per row.
 */
#include "constats.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config.h"
#include "log.h"

namespace {
// The earlier of two places; a place of line 0 is none.
bool avant(long long l1, int c1, long long l2, int c2) {
    if (l2 == 0) return l1 != 0;
    if (l1 == 0) return false;
    return l1 < l2 || (l1 == l2 && c1 < c2);
}

std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

std::string pluriel(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}
} // namespace

void textes_nombre::noter(long long l, int c, const std::string& t, int v) {
    if (nombre++ == 0 || avant(l, c, ligne, colonne)) {
        ligne = l;
        colonne = c;
        texte = t;
        lu = v;
    }
}

void textes_nombre::fusionner(const textes_nombre& suite) {
    if (suite.nombre == 0) return;
    // An empty tally takes the place from `suite` whatever it is. The count is therefore added
    // only after this test.
    if (nombre == 0 || avant(suite.ligne, suite.colonne, ligne, colonne)) {
        ligne = suite.ligne;
        colonne = suite.colonne;
        texte = suite.texte;
        lu = suite.lu;
    }
    nombre += suite.nombre;
}

// Keeps the repeat of the smallest line, so the order of the calls does not change the result.
// `premiere` is the row that holds the identifier first, `l` the row that repeats it.
void constats::repete(const std::string& id, long long premiere, long long l) {
    if (doublon_ligne != 0 && doublon_ligne < l) return;
    doublon = id;
    doublon_premiere = premiere;
    doublon_ligne = l;
}

void constats::identifiant(const std::string& id, long long l) {
    ++lignes;
    // emplace leaves an existing entry alone, so the map keeps the line of the first row and a
    // third occurrence is still paired with that one.
    const auto [it, nouveau] = premieres.emplace(id, l);
    if (nouveau) return;
    ++doublons;
    repete(id, it->second, l);
}

void constats::sexe(const std::string& champ, bool missing, long long l) {
    // The missing test comes first, so a missing-data code that itself starts with F or M is not
    // counted as a sex. Only the first character decides: "Female" counts as F. An empty field
    // goes to the codes, its champ[0] being the null character.
    if (!missing && (champ[0] == 'F' || champ[0] == 'M')) {
        ++sexes;
        return;
    }
    code& c = codes[champ];
    if (c.nombre++ == 0 || l < c.premiere) c.premiere = l;
    c.missing = missing;
}

void constats::texte(textes_nombre& genre, long long l, int colonne, const std::string& champ,
                     int v) {
    genre.noter(l, colonne, champ, v);
    // Columns are numbered from 1, and 0 would wrap to a huge index. The vector grows only as far
    // as the last column where text was met, so a column beyond its end has had none.
    const std::size_t i = static_cast<std::size_t>(colonne - 1);
    if (par_colonne.size() <= i) par_colonne.resize(i + 1, 0);
    ++par_colonne[i];
}

void constats::courte(long long l) {
    if (courtes++ == 0 || l < premiere_courte) premiere_courte = l;
}

void constats::fusionner(const constats& suite) {
    lignes += suite.lignes;
    // Has to run before the counts are added: `courtes == 0` is what tells that no first line is
    // held here yet.
    if (suite.courtes > 0 && (courtes == 0 || suite.premiere_courte < premiere_courte))
        premiere_courte = suite.premiere_courte;
    courtes += suite.courtes;

    dates.fusionner(suite.dates);
    alleles.fusionner(suite.alleles);
    if (par_colonne.size() < suite.par_colonne.size()) par_colonne.resize(suite.par_colonne.size());
    for (std::size_t i = 0; i < suite.par_colonne.size(); ++i)
        par_colonne[i] += suite.par_colonne[i];

    sexes += suite.sexes;
    for (const auto& [texte, s] : suite.codes) {
        code& c = codes[texte];
        if (c.nombre == 0 || s.premiere < c.premiere) c.premiere = s.premiere;
        c.nombre += s.nombre;
        c.missing = s.missing;
    }

    // Every repeat inside `suite` stays one, and each identifier of `suite`
    // already seen here adds one, at its first row in `suite`. The first
    // repeat is the one of the smallest line: a repeat inside `suite` whose
    // identifier was seen here comes after that identifier's first row in
    // `suite`, so it never is, and its first line in `suite` stands.
    long long ajout = suite.doublons;
    if (suite.doublons > 0) repete(suite.doublon, suite.doublon_premiere, suite.doublon_ligne);
    for (const auto& [id, l] : suite.premieres) {
        // The line already held here wins, which is right only because `suite` holds later rows.
        // The map's order does not matter, as repete keeps the smallest line.
        const auto [it, nouveau] = premieres.emplace(id, l);
        if (nouveau) continue;
        ++ajout;
        repete(id, it->second, l);
    }
    doublons += ajout;
}

namespace {
// Columns of one kind (dates: up to nbcol; alleles: after it) whose fields
// are text in most of the rows read: how many, and the first.
struct majorite {
    int colonnes = 0;
    int premiere = 0;
};

majorite colonnes_texte(const constats& c, bool dates) {
    majorite m;
    for (std::size_t i = 0; i < c.par_colonne.size(); ++i) {
        const int colonne = static_cast<int>(i) + 1;
        if ((colonne <= settings.leading_columns) != dates) continue;
        // A strict majority, doubled to avoid a division: of 10 rows, 5 texts are not enough and 6
        // are.
        if (2 * c.par_colonne[i] <= c.lignes) continue;
        if (m.colonnes++ == 0) m.premiere = colonne;
    }
    return m;
}

void avertir_textes(const constats& c, const std::string& nom, bool dates) {
    const textes_nombre& t = dates ? c.dates : c.alleles;
    if (t.nombre == 0) return;
    std::string m = std::string("\nText in ") + (dates ? "date" : "allele") + " fields of " + nom +
                    ": " + std::to_string(t.nombre) + ", the first at line " +
                    std::to_string(t.ligne) + ", column " + std::to_string(t.colonne) + " (" +
                    cite(t.texte) + (dates ? ", read as " : ", read as allele ") +
                    std::to_string(t.lu) + ")" +
                    (dates ? "; a date must be a whole number, and such a field is read as the "
                             "number it starts with (0 when none)"
                           : "; such a field is read as the number it starts with (0 when none) "
                             "and counts as a typed allele") +
                    ". Write missing values as " + cite(settings.missing_code) +
                    " or set #missing_data to the table's code";
    // Scattered texts get the message alone. A column that is mostly text suggests a wrong layout
    // or missing-data code, so the settings to check are added.
    const majorite maj = colonnes_texte(c, dates);
    if (maj.colonnes > 0) {
        // Each comparison adds 1 when that date column is set, giving 0 to 2. Alleles take two
        // columns per locus, so 10 loci make 20.
        const int total = dates ? (settings.birth_column != 0) + (settings.death_column != 0)
                                : 2 * settings.locus_count;
        m += "; text fills most of " + std::to_string(maj.colonnes) + " of the " +
             std::to_string(total) + (dates ? " date" : " allele") +
             " columns (the first: column " + std::to_string(maj.premiere) +
             "): check that code and the layout (" +
             (dates ? "#separator, #birth_col, #death_col)"
                    : "one column per allele, #separator, #nb_other_col)");
    }
    avertir(m + "\n");
}

void avertir_sexes(const constats& c, const std::string& nom) {
    if (settings.sex_column == 0 || c.lignes == 0) return;
    // With F or M in the column, only the codes that are not missing are
    // worth a word; without, every code seen.
    const bool aucun = c.sexes == 0;
    // Points to the text held as a key in c.codes instead of copying it; it stays valid because
    // `c` is not modified here.
    struct vu {
        const std::string* texte;
        long long nombre, premiere;
    };
    std::vector<vu> list;
    long long individus = 0, premiere = 0;
    for (const auto& [texte, s] : c.codes) {
        if (!aucun && s.missing) continue;
        list.push_back({&texte, s.nombre, s.premiere});
        individus += s.nombre;
        if (premiere == 0 || s.premiere < premiere) premiere = s.premiere;
    }
    if (list.empty()) return;
    // Most frequent codes first, and ties by first line, so that the five codes shown do not
    // depend on the map's order.
    std::sort(list.begin(), list.end(), [](const vu& a, const vu& b) {
        return a.nombre != b.nombre ? a.nombre > b.nombre : a.premiere < b.premiere;
    });
    std::string codes;
    for (std::size_t i = 0; i < list.size() && i < 5; ++i)
        codes += (i > 0 ? ", " : "") + cite(*list[i].texte) + " (" +
                 std::to_string(list[i].nombre) + ")";
    // With 7 codes, five are listed and the message ends with "and 2 more codes".
    if (list.size() > 5) codes += ", and " + std::to_string(list.size() - 5) + " more codes";
    const std::string colonne =
        " the sex column of " + nom + " (column " + std::to_string(settings.sex_column) + "): ";
    if (aucun)
        avertir("\nNo F and no M in" + colonne + "codes " + codes +
                "; every individual is of unknown sex and is tried both as mother and as father. "
                "Write the sexes as F and M, or set #sexe_col=0 if the table has no sex column\n");
    else
        avertir("\nOther sex codes in" + colonne + codes + ", the first at line " +
                std::to_string(premiere) + "; these codes give unknown sex (" +
                pluriel(individus, "individual") +
                "), as only a code starting with F or M gives a sex. Write the sexes as F and M, "
                "and missing ones as " +
                cite(settings.missing_code) + "\n");
}
} // namespace

// Each kind of finding is silent when its tally is empty, so a table without any of them gives no
// message. Text in date fields and in allele fields is reported separately, as the consequences
// and the settings to check differ.
void avertir_constats(const constats& c, const std::string& nom) {
    if (c.courtes > 0)
        avertir("\nShort rows in " + nom + ": " + std::to_string(c.courtes) +
                ", the first at line " + std::to_string(c.premiere_courte) +
                "; their missing fields are read as missing values\n");
    avertir_textes(c, nom, true);
    avertir_textes(c, nom, false);
    avertir_sexes(c, nom);
    if (c.doublons > 0)
        avertir("\nDuplicate identifiers in " + nom + ": " + pluriel(c.doublons, "row") +
                " repeating an earlier row's identifier, the first " + cite(c.doublon) +
                " (lines " + std::to_string(c.doublon_premiere) + " and " +
                std::to_string(c.doublon_ligne) +
                "); each row stays an individual of its own, and a parent declared by that "
                "identifier is the first of them in the population. Give every row its own "
                "identifier\n");
}
