// Run configuration: the settings of a run, their defaults, the parameter
// file "param.txt", the field readers shared with the input table, and the
// survey that fits the settings to the input table.
#pragma once

#include <cstddef>
#include <fstream>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// ---- settings (set by init_param and check_param, then only read) ----
extern std::string input, pair, without, mother, father; // file names
extern std::string NA;                                   // missing-data code
extern int nb_loci, pop_size, header;
extern char separator;
extern int sexe_col, birth_col, death_col, mother_col, father_col, nb_other_col;
extern double age_dif_M, age_dif_F, age_dif2_M, age_dif2_F;
extern double age_max_F, age_max_M; // greatest parental age at the birth; 0: no limit
extern int max_incomp, max_missing, silence, cal_prob;
extern double error_rate, sampling_rate;
extern int threads;       // worker threads of the searches; 0: every core the process may use
extern std::string loci;  // marker summary file; empty: none
extern std::string shard; // "K/N": score only block K of N of the offspring; empty: all
// Genotype files read instead of the input table (empty: none): a VCF or
// BCF file, or the prefix of a PLINK .bed/.bim/.fam set; and the
// life-history table beside either.
extern std::string fichier_vie, fichier_vcf, fichier_bed;
// Assignments: the file of one row per offspring and the report (empty:
// not written); the confidence levels from simulated offspring: their
// number (0: none), the share of them with a relative among the candidates,
// the seed, and the file of rates by threshold.
extern std::string assignments, report, thresholds;
extern int simulate, seed;
extern double sim_related;
// A run of `parentage simulate`: the simulation alone, no search.
extern bool simulation_seule;
// Whether the run simulates offspring for the confidence levels.
bool simulation_demandee();
// The parameter file: the name the result-file checks protect and the
// messages about the file give ("param.txt" unless the command line names
// another).
extern std::string fichier_param;
// set by check_param
extern int tabcol[5];    // role code of the columns 2 to 6
extern int nbcol;        // identifier column plus the role columns
extern long long nb_col; // columns of the first data row

// Puts every setting back to its built-in default.
void valeurs_defaut();

// ---- the settings table ----
// One row per keyword: the parameter reader, the command line, the defaults,
// the checks, --help and the README's table all come from it, so that they
// cannot drift apart.

// A range a numeric setting must be in: `accepte` tells, `condition` says it
// in the words of the message "(it must be ...)".
// A text setting has `accepte_texte` instead.
struct controle {
    bool (*accepte)(double);
    const char* condition;
    bool (*accepte_texte)(const std::string&) = nullptr;
};

struct reglage {
    const char* cle; // keyword, as written after '#'
    // Where the value lives; its type gives the reading rule: a text ends
    // at the first blank (and is cut to `limite` characters); a character
    // is the separator (`tab`, `esp` or the first character given); numbers
    // are read as C++ streams read them.
    std::variant<std::string*, char*, int*, double*> variable;
    std::size_t limite;           // texts only
    const char* defaut;           // as it would be written in param.txt
    const controle* verification; // nullptr: any value is accepted
    const char* aide;             // meaning, for --help and the README
};

// Every setting, in the order of --help, of the README and of the checks.
std::span<const reglage> reglages();
// The row of a keyword (exact, case-sensitive), or nullptr.
const reglage* trouve_reglage(std::string_view cle);
// Reads one value of `r` from `file` by its reading rule. A number that
// cannot be read leaves the setting as it was and returns false (the stream
// is left readable).
bool lire_valeur(const reglage& r, std::istream& file);
// Why `valeur`, given on the command line, is refused for `r`: the
// parameter reader would not take it whole (a blank inside a text, a text
// longer than its limit, a number followed by other characters, a separator
// that is not `tab`, `esp` or one character) or it is out of range. Empty
// when it is accepted.
std::string valeur_refusee(const reglage& r, const std::string& valeur);
// Notes that the parameter file or the command line gave a value for `r`;
// reglage_donne tells whether one was given for a keyword (some settings
// follow the genotype files unless given).
void noter_donne(const reglage& r);
bool reglage_donne(std::string_view cle);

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
// Passes over a UTF-8 byte-order mark at the start of a stream, if there is
// one (the stream is at its start).
void sauter_bom(std::streambuf& sb);

// Why the input `nom` could not be opened, in the system's words.
std::string raison_fermee(const std::string& nom);

// The parameter-file reader: a blank ends the field.
std::string lire(std::istream& file, char sep, std::size_t t_max);
// The input-table reader: blanks inside a field belong to it.
std::string lire2(std::istream& file, char sep, std::size_t t_max);

// Reads the "#keyword=value" entries of a parameter stream into the
// settings; `nom` names the stream in the messages.
void lire_param(std::istream& file, const std::string& nom = "param.txt");
// Reads "param.txt" of the working directory, if there is one.
void init_param();
// Reads the parameter file `nom` named on the command line, which becomes
// fichier_param. It must exist: a file that cannot be opened stops the run.
void init_param(const std::string& nom);
struct fichier_lu;
// Checks the settings: ranges, and no result file that is the parameter
// file, one of the files `lus` or another result file. Throws `arret`.
void verifier_reglages(const std::vector<fichier_lu>& lus);
// Checks the settings and surveys the input table: builds tabcol/nbcol,
// counts columns and rows, lowers pop_size, nb_loci and nb_other_col where
// the table holds less. Throws `arret` when the run cannot go on.
void check_param();

// In a shard (the setting `shard`), names each result file after the block
// (shards.h), but for the keywords in `fixes`: the names the command line
// gave are used as they are. A value of `shard` that is not K/N stops the
// run. Called before anything is opened.
void nommer_tranche(const std::vector<std::string>& fixes);
