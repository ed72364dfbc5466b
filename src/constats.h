// What the row reader notices while it reads the input table: short rows,
// text where a number must be, sex codes that give no sex, identifiers used
// twice. A stretch of lines is read into one `constats`; the stretches of a
// table are put together in line order with `fusionner`, and the warnings are
// written once from the whole, before the search starts.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// Fields that should hold a whole number and hold text: how many, and the
// first one met (smallest line, then column).
struct textes_nombre {
    long long nombre = 0;
    long long ligne = 0;
    int colonne = 0;
    std::string texte; // the first such field
    int lu = 0;        // the value read from it

    void noter(long long l, int c, const std::string& t, int v);
    void fusionner(const textes_nombre& suite);
};

struct constats {
    long long lignes = 0; // rows read (rows with an identifier)

    long long courtes = 0; // rows with fewer fields than the layout
    long long premiere_courte = 0;

    textes_nombre dates, alleles;
    std::vector<long long> par_colonne; // text fields by column (index 0: column 1)

    // Sex column: rows whose code starts with F or M, and every other code
    // (missing ones included) with its count and first line.
    long long sexes = 0;
    struct code {
        long long nombre = 0;
        long long premiere = 0;
        bool missing = false;
    };
    std::map<std::string, code> codes;

    // Identifiers: the first line of each, and the rows that repeat one.
    std::unordered_map<std::string, long long> premieres;
    long long doublons = 0;
    std::string doublon; // the first repeat: identifier, first line, its line
    long long doublon_premiere = 0, doublon_ligne = 0;

    // Recorders, called by the row reader for the row at line `l`.
    void identifiant(const std::string& id, long long l);
    void sexe(const std::string& champ, bool missing, long long l);
    void texte(textes_nombre& genre, long long l, int colonne, const std::string& champ, int v);
    void courte(long long l);

    // Adds the findings of `suite`, the lines that follow these.
    void fusionner(const constats& suite);

  private:
    // A row at line `l` repeating `id`, first met at line `premiere`.
    void repete(const std::string& id, long long premiere, long long l);
};

// The warnings of the table `nom`, one line per kind of problem, written
// through avertir() with the layout and missing-data code of the run.
void avertir_constats(const constats& c, const std::string& nom);
