// One run: the input the settings name (the input table, or the genotype
// files and their life-history table, or arrays in memory), the search of
// every offspring's candidate parents, the assignments and the simulation
// of their confidence levels.
//
// run_to_files() is what the command line does: every result file the
// settings name is written, the previous ones replaced together once all
// are complete. run() keeps the results in memory and writes nothing;
// write_result_files() writes them later, byte for byte the same files.
//
// Several runs may go on at once in one process, on separate threads, with
// settings of their own; runs writing files must write them in separate
// folders (a run holds a lock on the folders of its result files).
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <parentage/individual.h>
#include <parentage/messages.h>
#include <parentage/results.h>
#include <parentage/settings.h>

namespace parentage {

// Individuals held in memory, read instead of the input the settings name:
// their records (identifier, sex, dates, declared parents, other columns)
// and their genotypes, `loci` loci of two alleles each, -1 for a missing
// allele. The records are in input order; the run sorts them by sex as it
// sorts a table's rows.
struct GenotypeArrays {
    int loci = 0;
    std::vector<Individual> individuals; // genotype: 2 * loci alleles each
    // Which roles the input has, as the input table's columns would: the
    // results write the dates only for a population that has them.
    bool has_sex = true, has_birth = true, has_death = true, has_mother = true, has_father = true;
    std::vector<std::string> other_column_names;
    // A name per locus, for the marker summary (optional: NA where none).
    std::vector<std::string> locus_names;
};

struct RunOptions {
    // Draw the progress line through the sink while the search runs.
    bool show_progress = false;
    // In a shard, the keywords of the result files whose names are kept as
    // given; the others are named after the block (pair.txt: pair.K.txt).
    std::vector<std::string> kept_names;
    // When not null and set, the run stops at the next offspring it scores
    // and throws Error (status 130), leaving no result file half-written.
    const std::atomic<bool>* cancel = nullptr;
    // Arrays in memory to read instead of the input files (null: none).
    const GenotypeArrays* arrays = nullptr;
    // The same, but the run takes the individuals out of them (leaving them
    // empty) rather than copying them: no second copy of the genotypes is
    // held while it goes on. At most one of `arrays` and `arrays_taken`.
    GenotypeArrays* arrays_taken = nullptr;
    // Warnings given before the run (while its settings were read), counted
    // in its summary; and the messages given then (warning or not, text), for
    // the log and the report.
    long long warnings_before = 0;
    std::vector<std::pair<bool, std::string>> messages_before;
    // The command line that started the run, for the log and the report
    // (empty: a program of one's own).
    std::string command_line;
};

// What a run went through, for its summary line.
struct RunSummary {
    int females = 0, males = 0, unknown_sex = 0;
    int loci = 0;
    long long pairs = 0, with_candidate = 0, with_pair = 0;
    long long warnings = 0;
    int threads = 0;
};

// Everything a run found, in memory.
struct Results {
    // The settings as the run fitted them to its input (pop_size, nb_loci
    // and the layout of the equivalent table).
    Settings settings;
    // The population, in population order, and its three counts (females,
    // males, unknown sex).
    std::vector<Individual> population;
    int counts[3] = {0, 0, 0};
    // The scored offspring, in population order (a shard: its block alone),
    // and their assignments (when the settings ask for the assignments, the
    // report or the pedigree, one per offspring).
    std::vector<OffspringResult> offspring;
    std::vector<Assignment> assignments;
    // Published parents dropped to break loops of assignments.
    long long loops_dropped = 0;
    // The marker summary, when the settings name a loci file; the loci's
    // names (empty where the input names none).
    std::vector<LocusSummary> loci;
    std::vector<std::string> locus_names;
    // The individuals of the input left out by max_missing, in input order.
    std::vector<DroppedIndividual> dropped;
    // The warnings and notes the run gave (warning or not, text), and when
    // it started.
    std::vector<std::pair<bool, std::string>> messages;
    std::string started;
    // The simulated rates and levels, when the simulation ran.
    bool simulated = false;
    Simulation simulation;
    RunSummary summary;
};

// Runs as the command line does; throws Error when the run cannot go on.
RunSummary run_to_files(const Settings& settings, MessageSink& sink,
                        const RunOptions& options = {});

// Runs with the results in memory; writes no file. Throws Error.
Results run(const Settings& settings, MessageSink& sink, const RunOptions& options = {});

} // namespace parentage
