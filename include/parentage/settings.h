// The settings of a run. Each member but the last few is set by one
// keyword of the parameter file ("#keyword=value") and of the command
// line's --set; the keywords and the texts a run writes are the program's
// interface and keep their names (`sex_column`, `fill_likelihoods`, `esp`, ...).
//
// A default-made Settings holds the defaults a run starts from. A run reads
// them from a parameter file and key/value entries, as the command line
// does:
//
//     parentage::Settings s;
//     parentage::read_parameter_file(s, "param.txt", sink);
//     parentage::set_value(s, "max_incomp", "3");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <parentage/messages.h>

namespace parentage {

struct Settings {
    // ---- files (empty: not written, for the files written only when asked)
    std::string input = "input.txt";          // input: the input table
    std::string pair_file = "pair.txt";       // pair
    std::string without_file = "without.txt"; // without
    std::string mother_file = "mother.txt";   // mother
    std::string father_file = "father.txt";   // father
    std::string loci_file;                    // loci: the marker summary
    // out: a prefix for the name of every result file (PREFIX.pair.txt,
    // PREFIX.log); log: the log of the run (the command line, the version,
    // the settings in force, the messages, the summary).
    std::string out_prefix, log_file;
    // Genotype files read instead of the input table: a VCF or BCF file, or
    // the prefix of a PLINK .bed/.bim/.fam set; and the life-history table
    // beside either (vcf, bed, life).
    std::string life_file, vcf_file, bed_prefix;

    // ---- the input table
    std::string missing_code = "?"; // missing_data
    int locus_count = 50;           // nb_loci
    int population_size = 1000;     // pop_size
    int header = 1;
    char separator = '\t';
    int sex_column = 2, birth_column = 3, death_column = 4; // sexe_col, birth_col, death_col
    int mother_column = 5, father_column = 0;               // mother_col, father_col
    int other_columns = 0;                                  // nb_other_col

    // ---- dates: least parental ages (age_dif_F, age_dif_M), least times
    // from the birth to the parents' deaths (age_dif2_F, age_dif2_M),
    // greatest parental ages, 0 for no limit (age_max_F, age_max_M).
    double mother_min_age = 0, father_min_age = 0;
    double mother_min_survival = 0, father_min_survival = 0;
    double mother_max_age = 0, father_max_age = 0;

    // ---- the searches
    int max_incompatible = 10; // max_incomp
    int max_missing = 1;
    int quiet = 0;       // silence: no console line per pair
    int likelihoods = 1; // cal_prob: 1 likelihoods and probabilities, 0 exclusion only
    double error_rate = 0.01, sampling_rate = 1.0;
    int threads = 0; // 0: every core the process may use

    // ---- assignments: the file of one row per offspring and the report;
    // the confidence levels from simulated offspring: their number, the
    // share of them with relatives among the candidates, the seed, and the
    // file of rates by threshold.
    std::string assignments_file, report_file; // assignments, report
    // pedigree: the file of dams and sires; pedigree_level: the least level
    // of the parents it takes ("strict" or "relaxed").
    std::string pedigree_file, pedigree_level = "strict";
    int simulated_offspring = 10000;  // simulate
    double simulated_relatives = 0.1; // sim_related
    int seed = 1;
    std::string thresholds_file = "rates.tsv"; // thresholds

    // ---- shards: "K/N" scores only block K of N of the offspring
    std::string shard;

    // ---- not keywords
    // The run is `parentage simulate`: the simulation alone, no search.
    bool simulation_only = false;
    // The parameter file the settings were read from: the name the result
    // files may not take, and the one the messages about it give.
    std::string param_file = "param.txt";
    // The keywords a parameter file or an entry gave a value for (some
    // settings follow the genotype files unless given).
    std::vector<std::string> given;
    // Files a run names from the others: the confidence levels that
    // `parentage simulate` writes beside the thresholds and the shards read
    // back, and the decisions a shard writes for the merge's pedigree and
    // report (empty: none).
    std::string levels_file, decisions_file;
};

// Reads a parameter file into `settings`, as `parentage -p FILE` does: its
// entries in order, each over the value before; unknown keywords and
// unreadable values are warnings through `sink`. The file must exist; one
// that cannot be opened or read throws Error.
void read_parameter_file(Settings& settings, const std::string& path, MessageSink& sink);

// Sets `keyword` to `value`, as the command line's --set KEYWORD=VALUE does
// after the parameter file. An unknown keyword, or a value the parameter
// reader would not take whole or that is out of range, throws Error (status
// 2) saying why.
void set_value(Settings& settings, std::string_view keyword, std::string_view value);

// The value of `keyword` as a parameter file would give it; Error for an
// unknown keyword.
std::string value_text(const Settings& settings, std::string_view keyword);

// Every keyword, in the order of --help and of the README's table, with its
// default as param.txt writes it and its meaning.
struct Keyword {
    const char* name;
    const char* default_text;
    const char* help;
};
std::vector<Keyword> keywords();

} // namespace parentage
