// Run configuration: the settings of a run, their defaults, the parameter
// file "param.txt", the field readers shared with the input table, and the
// survey that fits the settings to the input table.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <string>

// ---- settings (set by init_param and check_param, then only read) ----
extern std::string input, pair, without, mother, father; // file names
extern std::string NA;                                   // missing-data code
extern int nb_loci, pop_size, header;
extern char separator;
extern int sexe_col, birth_col, death_col, mother_col, father_col, nb_other_col;
extern double age_dif_M, age_dif_F, age_dif2_M, age_dif2_F;
extern int max_incomp, max_missing, silence, cal_prob;
extern double error_rate, sampling_rate;
extern int threads; // worker threads of the searches; 0: every core the process may use
// set by check_param
extern int tabcol[5];    // role code of the columns 2 to 6
extern int nbcol;        // identifier column plus the role columns
extern long long nb_col; // columns of the first data row

// Puts every setting back to its built-in default.
void valeurs_defaut();

// A run that cannot go on: the message (exact text, line ends included) is
// written to standard error by main, which then exits with `code`.
struct arret : std::runtime_error {
    int code;
    explicit arret(const std::string& message, int c = 1) : std::runtime_error(message), code(c) {}
};

// ---- field readers ----
// A field longer than its limit is cut; `sans_limite` keeps it whole.
inline constexpr std::size_t sans_limite = static_cast<std::size_t>(-1);

// How a field ended: at the separator, at a line end (consumed; a CR right
// before it belongs to it) or at the end of the stream.
enum class fin_champ { separateur, ligne, fichier };

// Reads one field into `champ`. Leading blanks are skipped; with
// `blanc_termine` a blank also ends the field (what follows it up to the
// separator or line end is discarded).
fin_champ lire_champ(std::streambuf& sb, char sep, std::size_t t_max, bool blanc_termine,
                     std::string& champ);

// Reads and discards up to and including the next line end.
void sauter_ligne(std::streambuf& sb);

// The parameter-file reader: a blank ends the field.
std::string lire(std::istream& file, char sep, std::size_t t_max);
// The input-table reader: blanks inside a field belong to it.
std::string lire2(std::istream& file, char sep, std::size_t t_max);

// Reads the "#keyword=value" entries of a parameter stream into the settings.
void lire_param(std::istream& file);
// Reads "param.txt" of the working directory, if there is one; one that is
// there but cannot be read (a folder, a read error) stops the run.
void init_param();
// Checks the settings and surveys the input table: builds tabcol/nbcol,
// counts columns and rows, lowers pop_size, nb_loci and nb_other_col where
// the table holds less. Throws `arret` when the run cannot go on.
void check_param();
