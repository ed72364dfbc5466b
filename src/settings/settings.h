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

namespace parentage {

// ---- settings ----
// Every setting of a run, with the keyword that sets it. The defaults are
// those of the settings table (read by its rules), given by valeurs_defaut.
struct Settings {
    std::string input;        // input: the input table
    std::string pair_file;    // pair
    std::string without_file; // without
    std::string mother_file;  // mother
    std::string father_file;  // father
    std::string missing_code; // missing_data
    int locus_count = 0;      // nb_loci
    int population_size = 0;  // pop_size
    int header = 0;
    char separator = '\t';
    int sex_column = 0, birth_column = 0, death_column = 0;  // sexe_col, birth_col, death_col
    int mother_column = 0, father_column = 0;                // mother_col, father_col
    int other_columns = 0;                                   // nb_other_col
    double father_min_age = 0, mother_min_age = 0;           // age_dif_M, age_dif_F
    double father_min_survival = 0, mother_min_survival = 0; // age_dif2_M, age_dif2_F
    // Greatest parental age at the birth; 0: no limit (age_max_F, age_max_M).
    double mother_max_age = 0, father_max_age = 0;
    int max_incompatible = 0; // max_incomp
    int max_missing = 0;
    int quiet = 0;       // silence
    int likelihoods = 0; // cal_prob
    double error_rate = 0, sampling_rate = 0;
    int threads = 0;       // worker threads of the searches; 0: every core the process may use
    std::string loci_file; // loci: marker summary file; empty: none
    std::string shard;     // "K/N": score only block K of N of the offspring; empty: all
    // Genotype files read instead of the input table (empty: none): a VCF or
    // BCF file, or the prefix of a PLINK .bed/.bim/.fam set; and the
    // life-history table beside either (vcf, bed, life).
    std::string life_file, vcf_file, bed_prefix;
    // Assignments: the file of one row per offspring and the report (empty:
    // not written); the confidence levels from simulated offspring: their
    // number (0: none), the share of them with a relative among the
    // candidates, the seed, and the file of rates by threshold.
    std::string assignments_file, report_file, thresholds_file; // assignments, report, thresholds
    int simulated_offspring = 0;                                // simulate
    int seed = 0;
    double simulated_relatives = 0; // sim_related

    // ---- not keywords ----
    // A run of `parentage simulate`: the simulation alone, no search.
    bool simulation_only = false;
    // The parameter file: the name the result-file checks protect and the
    // messages about the file give ("param.txt" unless the command line names
    // another).
    std::string param_file;
    // The keywords the parameter file or the command line gave a value for.
    std::vector<std::string> given;
    // The layout of the input table, set by check_param: the role code of
    // the columns 2 to 6, the identifier column plus the role columns, and
    // the columns of the first data row.
    int column_roles[5] = {0, 0, 0, 0, 0};
    int leading_columns = 0;
    long long first_row_columns = 0;
};
extern Settings settings;

// Whether the run simulates offspring for the confidence levels.
bool simulation_asked();

// Puts every setting back to its built-in default.
void set_defaults();

// ---- the settings table ----
// One row per keyword: the parameter reader, the command line, the defaults,
// the checks, --help and the README's table all come from it, so that they
// cannot drift apart.

// A range a numeric setting must be in: `accepte` tells, `condition` says it
// in the words of the message "(it must be ...)".
// A text setting has `accepte_texte` instead.
struct Check {
    bool (*accepts)(double);
    const char* condition;
    bool (*accepts_text)(const std::string&) = nullptr;
};

struct Setting {
    const char* key; // keyword, as written after '#'
    // Where the value lives; its type gives the reading rule: a text ends
    // at the first blank (and is cut to `limite` characters); a character
    // is the separator (`tab`, `esp` or the first character given); numbers
    // are read as C++ streams read them.
    std::variant<std::string Settings::*, char Settings::*, int Settings::*, double Settings::*>
        variable;
    std::size_t limit;        // texts only
    const char* default_text; // as it would be written in param.txt
    const Check* check;       // nullptr: any value is accepted
    const char* help;         // meaning, for --help and the README
};

// Every setting, in the order of --help, of the README and of the checks.
std::span<const Setting> settings_table();
// The row of a keyword (exact, case-sensitive), or nullptr.
const Setting* find_setting(std::string_view key);
// Reads one value of `r` from `file` by its reading rule. A number that
// cannot be read leaves the setting as it was and returns false (the stream
// is left readable).
bool read_value(const Setting& r, std::istream& file);
// Why `valeur`, given on the command line, is refused for `r`: the
// parameter reader would not take it whole (a blank inside a text, a text
// longer than its limit, a number followed by other characters, a separator
// that is not `tab`, `esp` or one character) or it is out of range. Empty
// when it is accepted.
std::string refused_value(const Setting& r, const std::string& value);
// Notes that the parameter file or the command line gave a value for `r`;
// reglage_donne tells whether one was given for a keyword (some settings
// follow the genotype files unless given).
void note_given(const Setting& r);
bool setting_given(std::string_view key);

// A run that cannot go on: the message (exact text, line ends included) is
// written to standard error by main, which then exits with `code`.
struct Error : std::runtime_error {
    int code;
    explicit Error(const std::string& message, int c = 1) : std::runtime_error(message), code(c) {}
};

// ---- field readers ----
// A field longer than its limit is cut; `sans_limite` keeps it whole.
inline constexpr std::size_t no_limit = static_cast<std::size_t>(-1);

// How a field ended: at the separator, at a line end (consumed; a CR right
// before it belongs to it) or at the end of the stream.
enum class FieldEnd { separator, line, end_of_file };

// Reads one field into `champ`. Leading blanks are skipped; with
// `blanc_termine` a blank also ends the field (what follows it up to the
// separator or line end is discarded).
FieldEnd read_field(std::streambuf& sb, char sep, std::size_t t_max, bool blank_ends,
                    std::string& field);

// Reads and discards up to and including the next line end.
void skip_line(std::streambuf& sb);
// Passes over a UTF-8 byte-order mark at the start of a stream, if there is
// one (the stream is at its start).
void skip_bom(std::streambuf& sb);

// Why the input `nom` could not be opened, in the system's words.
std::string closed_reason(const std::string& name);

// The parameter-file reader: a blank ends the field.
std::string read(std::istream& file, char sep, std::size_t t_max);
// The input-table reader: blanks inside a field belong to it.
std::string read_table_field(std::istream& file, char sep, std::size_t t_max);

// Reads the "#keyword=value" entries of a parameter stream into the
// settings; `nom` names the stream in the messages.
void read_param(std::istream& file, const std::string& name = "param.txt");
// Reads "param.txt" of the working directory, if there is one.
void read_param_file();
// Reads the parameter file `nom` named on the command line, which becomes
// fichier_param. It must exist: a file that cannot be opened stops the run.
void read_param_file(const std::string& name);
struct InputFile;
// Checks the settings: ranges, and no result file that is the parameter
// file, one of the files `lus` or another result file. Throws `arret`.
void check_settings(const std::vector<InputFile>& read_count);
// Checks the settings and surveys the input table: builds tabcol/nbcol,
// counts columns and rows, lowers pop_size, nb_loci and nb_other_col where
// the table holds less. Throws `arret` when the run cannot go on.
void survey_table();

// In a shard (the setting `shard`), names each result file after the block
// (shards.h), but for the keywords in `fixes`: the names the command line
// gave are used as they are. A value of `shard` that is not K/N stops the
// run. Called before anything is opened.
void name_shard_files(const std::vector<std::string>& fixed_names);

} // namespace parentage
