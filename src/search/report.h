// Writing the offspring results: their lines in the four result files and
// on the console.
//
// Formatting is apart from writing so that it can run on the threads that
// score: `mettre_en_forme` turns one result into text in a buffer, without
// the running pair count that starts each console line; `rapport` writes
// the buffers in population order, puts the running count in, and alone
// keeps it.
#pragma once

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "outputs.h"
#include "search/context.h"
#include "search/score.h"

// A growing text, written through a pointer: `place(n)` gives room for n
// more characters at the end, `fin(p)` moves the end to p.
class texte {
  public:
    char* place(std::size_t n) {
        if (v_.size() - taille_ < n) v_.resize(std::max(2 * v_.size(), taille_ + n));
        return v_.data() + taille_;
    }
    void fin(char* p) { taille_ = static_cast<std::size_t>(p - v_.data()); }
    void ajouter(std::string_view s) {
        char* p = place(s.size());
        s.copy(p, s.size());
        fin(p + s.size());
    }
    texte& operator+=(std::string_view s) {
        ajouter(s);
        return *this;
    }
    texte& operator+=(char c) {
        char* p = place(1);
        *p = c;
        fin(p + 1);
        return *this;
    }
    const char* data() const { return v_.data(); }
    std::size_t size() const { return taille_; }
    bool empty() const { return taille_ == 0; }
    void clear() { taille_ = 0; }

  private:
    std::vector<char> v_;
    std::size_t taille_ = 0;
};

// What the report shows of the assignments: the best pairs' probabilities
// in 20 bins of 0.05 (the last holds 1), the offspring at each level, and
// the first rows of the file.
struct bilan_attributions {
    std::array<long long, 20> histogramme{};
    long long assignes = 0, stricts = 0, relaches = 0;
    long long lignes = 0; // rows kept in `debut`
    std::string debut;
    static constexpr long long lignes_gardees = 500;
    void ajouter(const bilan_attributions& b);
};

// The text of a run of offspring: the lines of each file, and the console
// pair lines without their running count.
struct tampon_sortie {
    std::array<texte, 4> fichiers; // pair, without, mother, father
    texte console;
    std::vector<std::size_t> fins; // end of each console line in `console`
    long long paires = 0;
    long long avec_candidat = 0;      // offspring with a line in the pair, mother or father file
    long long avec_paire = 0;         // offspring with a pair
    std::vector<int> paires_par_fils; // pair lines of each offspring, in order
    // With the assignments: their rows, and what the report sums up.
    texte attributions;
    bilan_attributions bilan;

    void vider();
};

void mettre_en_forme(const contexte& ctx, const resultat& r, tampon_sortie& t);

// Writes the results to the pair, without, mother and father files of
// `files` (which puts them in place when they are all complete) and the
// console lines.
// Pair lines past which a search is most likely run with too loose a
// max_incomp for its panel.
constexpr long long seuil_paires = 1000000;

class rapport {
  public:
    // `descendants`: the offspring the search goes through, for the warning
    // given once the pair lines pass seuil_paires. With `attributions`, the
    // assignments file is written too.
    rapport(resultats& files, bool console, long long descendants, bool attributions = false);
    void ecrire(const tampon_sortie& t);
    // The closing console line.
    void finir();
    long long total() const { return total_; }
    long long avec_candidat() const { return avec_candidat_; }
    long long avec_paire() const { return avec_paire_; }
    const bilan_attributions& attributions() const { return bilan_; }

  private:
    std::array<std::ostream*, 5> flux_{};
    bilan_attributions bilan_;
    bool console_;
    long long descendants_;
    long long faits_ = 0; // offspring written
    bool averti_ = false;
    long long total_ = 0;
    long long avec_candidat_ = 0, avec_paire_ = 0;
};
