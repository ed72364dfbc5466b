// Writing the offspring results: their lines in the four result files and
// on the console.
//
// Formatting is apart from writing so that it can run on the threads that
// score: `mettre_en_forme` turns one result into text in a buffer, without
// the running pair count that starts each console line; `rapport` writes
// the buffers in population order, puts the running count in, and alone
// keeps it.
#pragma once

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "search/context.h"
#include "search/score.h"

// The text of a run of offspring: the lines of each file, and the console
// pair lines without their running count.
struct tampon_sortie {
    std::array<std::string, 4> fichiers; // pair, without, mother, father
    std::string console;
    std::vector<std::size_t> fins; // end of each console line in `console`
    long long paires = 0;
    long long avec_candidat = 0; // offspring with a line in the pair, mother or father file
    long long avec_paire = 0;    // offspring with a pair

    void vider();
};

void mettre_en_forme(const contexte& ctx, const resultat& r, tampon_sortie& t);

// The four result files, opened (created or emptied) in the order pair,
// without, mother, father. A file that cannot be created, or a write error
// seen when they are closed, ends the run.
class rapport {
  public:
    rapport(const std::string& pair, const std::string& without, const std::string& mere,
            const std::string& pere, bool console);
    void ecrire(const tampon_sortie& t);
    // The closing console line and the files closed.
    void finir();
    long long total() const { return total_; }
    long long avec_candidat() const { return avec_candidat_; }
    long long avec_paire() const { return avec_paire_; }

  private:
    std::array<std::string, 4> noms_;
    std::array<std::ofstream, 4> flux_;
    bool console_;
    long long total_ = 0;
    long long avec_candidat_ = 0, avec_paire_ = 0;
};
