// One run, from the settings to the results: the checks, the input, the
// frequencies, the marker summary, the simulation, the search and the
// report, in that order, as the command line has always run them.
#include <parentage/run.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <parentage/error.h>
#include <parentage/version.h>

#include "common/messages.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "common/sha256.h"
#include "genotypes/allele_probabilities.h"
#include "genotypes/marker_summary.h"
#include "input/genotype_files.h"
#include "input/input_text.h"
#include "input/plink.h"
#include "input/table_survey.h"
#include "output/assignment_rows.h"
#include "output/assignments_file.h"
#include "output/decisions_file.h"
#include "output/levels_file.h"
#include "output/loci_table.h"
#include "output/merge.h"
#include "output/report_html.h"
#include "output/result_files.h"
#include "output/result_lines.h"
#include "output/run_log.h"
#include "output/thresholds_table.h"
#include "output/written_forms.h"
#include "population/loader.h"
#include "run/collect.h"
#include "run/summary.h"
#include "search/assign.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/pedigree.h"
#include "search/simulation.h"
#include "settings/settings.h"
#include "settings/shard.h"

namespace parentage {

namespace {

// The arrays in memory the run reads (null: none).
const GenotypeArrays* arrays_of(const RunOptions& options) {
    if (options.arrays != nullptr && options.arrays_taken != nullptr)
        throw Error("\nA run was given arrays to copy and arrays to take: give one of them\n");
    return options.arrays != nullptr ? options.arrays : options.arrays_taken;
}

// The files the run reads, which no result file may be.
std::vector<InputFile> inputs_of(const Settings& settings, const RunOptions& options) {
    if (arrays_of(options) != nullptr) return {};
    return input_files(settings);
}

// A run's population, once read, and what the loader found beside it (the
// loci's names, the individuals left out).
struct Population {
    std::vector<Individual> individuals;
    int nb[3] = {0, 0, 0};
    LoadNotes notes;
    int size() const { return nb[0] + nb[1] + nb[2]; }
};

// The file the individuals come from, as the messages name it.
std::string individuals_source(const Settings& settings, const RunOptions& options) {
    if (arrays_of(options) != nullptr) return "the genotypes given";
    if (!genotype_files_given(settings)) return settings.input;
    return !settings.life_file.empty()  ? settings.life_file
           : !settings.vcf_file.empty() ? settings.vcf_file
                                        : plink_prefix(settings.bed_prefix) + ".fam";
}

// Checks the settings, then reads the input into the population, fitting
// the settings to it. `before_load` runs once the settings are checked and
// the input surveyed, before the population is read (a shard removes its
// earlier completion mark there, so that a shard that fails leaves none).
// A population emptied by the settings (every row left out by max_missing,
// say) stops the run: results with nobody in them would replace the
// previous ones. An input with no row at all is read as the empty
// population it is.
void check_population(int n, const Settings& settings, const RunOptions& options) {
    if (n > 0 || settings.population_size <= 0) return;
    const std::string source = individuals_source(settings, options);
    throw Error(
        "\nNo individual left to analyse: none of the " + std::to_string(settings.population_size) +
        " rows read of " + source +
        " has an identifier and at most max_missing=" + std::to_string(settings.max_missing) +
        " missing allele values. The run stops and leaves the previous results as they "
        "are; raise #max_missing, or check #missing_data and the layout\n");
}

// With `digests` (a shard), the inputs as the run read them, for its
// completion mark: every file read, and the parameter file. A file that
// changes while the run reads it stops the run.
template <typename F>
Population load(Settings& settings, const RunOptions& options, Messages& messages, F before_load,
                std::vector<ShardMark::InputEntry>* digests = nullptr) {
    check_values(settings);
    const std::vector<InputFile> inputs = inputs_of(settings, options);
    check_names(settings, inputs);
    check_combinations(settings);
    std::vector<InputFile> read = inputs;
    read.push_back({settings.param_file, "parameter file"});
    std::vector<std::optional<FileIdentity>> before;
    if (digests != nullptr)
        for (const InputFile& i : read) before.push_back(identity_of(i.name));
    Population p;
    InputCopies copies;
    if (const GenotypeArrays* arrays = arrays_of(options); arrays != nullptr) {
        before_load();
        load_arrays(settings, *arrays, messages, p.individuals, p.nb, &p.notes,
                    options.arrays_taken);
    } else if (genotype_files_given(settings)) {
        before_load();
        load_genotype_files(settings, copies, messages, p.individuals, p.nb, &p.notes);
    } else {
        const TableLayout layout = survey_table(settings, copies, messages);
        before_load();
        load_table(settings, layout, copies, messages, p.individuals, p.nb, 0, &p.notes);
    }
    if (digests != nullptr)
        for (std::size_t i = 0; i < read.size(); ++i) {
            const InputDigest d = digest_input(read[i].name, copies);
            if (identity_of(read[i].name) != before[i])
                throw Error("\nThe " + read[i].what + " " + read[i].name +
                            " changed while this shard read it; run the shard again once it is "
                            "as it should be\n");
            digests->push_back({read[i].what, read[i].name, d.exists, d.bytes, d.sha256});
        }
    check_population(p.size(), settings, options);
    return p;
}

// The warning that names the individuals max_missing left out.
void tell_dropped(const Population& p, const Settings& settings, Messages& messages) {
    const std::vector<DroppedIndividual>& d = p.notes.dropped;
    if (d.empty()) return;
    std::string m = "\n" + std::to_string(d.size()) +
                    (d.size() == 1 ? " individual is" : " individuals are") +
                    " left out: more than max_missing=" + std::to_string(settings.max_missing) +
                    " missing allele values (";
    constexpr std::size_t shown = 10;
    for (std::size_t k = 0; k < d.size() && k < shown; ++k)
        m += (k > 0 ? ", " : "") + d[k].id + " with " + std::to_string(d[k].missing_alleles);
    if (d.size() > shown) m += ", and " + std::to_string(d.size() - shown) + " more";
    m += "); they are in no result line";
    if (!settings.assignments_file.empty() || !settings.pedigree_file.empty())
        m += ", and the assignments and the pedigree give each a row with no parent";
    messages.warn(m + "\n");
}

// The sizes and digests of the files a shard wrote, for its mark.
std::vector<WrittenFile> written_files(const ResultFiles& files) {
    std::vector<WrittenFile> w;
    for (const ResultFiles::Written& f : files.written()) w.push_back({f.size, f.digest});
    return w;
}

// The console lines that count the population, and a shard's block.
void tell_population(const Population& p, const std::optional<Shard>& shard, Messages& messages) {
    const int n = p.size();
    messages.console(std::to_string(p.nb[0]) + " females \n", true);
    messages.console(std::to_string(p.nb[1]) + " males \n", true);
    messages.console(std::to_string(p.nb[2]) + " individuals of unknown sex\n", true);
    messages.console("total: " + std::to_string(n) + " individuals used\n", true);
    if (!shard) return;
    const Bounds b = block(*shard, n);
    const std::string which =
        "Shard " + std::to_string(shard->k) + " of " + std::to_string(shard->n) + ": ";
    messages.note(b.end > b.begin ? which + "offspring " + std::to_string(b.begin + 1) + " to " +
                                        std::to_string(b.end) + " of " + std::to_string(n) + "\n"
                                  : which + "no offspring (" + std::to_string(n) +
                                        " offspring in " + std::to_string(shard->n) + " blocks)\n");
}

// The offspring a run scores: a shard's block, or all of them.
Bounds offspring_of(const std::optional<Shard>& shard, int n) {
    return shard ? block(*shard, n) : Bounds{0, n};
}

// The frequencies, the marker summary and the simulation, which come
// before the search.
struct BeforeSearch {
    std::unique_ptr<AlleleProbabilities> freq; // null: no likelihood and no loci
    std::vector<LocusSummary> loci;
    bool simulated = false;
    Simulation simulation;
    // The search's context, built before the simulation: the simulation
    // scores offspring of the table through it, and the search then reuses
    // it and what it has computed.
    std::unique_ptr<SearchContext> ctx;
};

BeforeSearch prepare(const Settings& settings, Population& p, const RunOptions& options,
                     Messages& messages, const LevelsRecord* levels = nullptr) {
    BeforeSearch b;
    if (settings.likelihoods == 0 && settings.loci_file.empty()) return b;
    const int threads = thread_count(settings.threads);
    b.freq = std::make_unique<AlleleProbabilities>(settings.locus_count);
    b.freq->count_frequencies(p.individuals, p.size(), threads);
    if (!settings.loci_file.empty() && !settings.simulation_only)
        b.loci = summarize_loci(p.individuals, p.size(), *b.freq, p.notes.locus_names,
                                settings.seed, threads);
    b.simulated = simulation_asked(settings);
    if (b.simulated && levels != nullptr) {
        // A shard: the levels of the simulation `parentage simulate` ran.
        b.simulation = levels->simulation;
        messages.note(levels_message(b.simulation));
    } else if (b.simulated) {
        b.ctx =
            std::make_unique<SearchContext>(settings, p.individuals, p.nb, b.freq.get(), threads);
        b.ctx->cancel = options.cancel;
        b.ctx->make_assignments = true;
        b.simulation =
            simulate(settings, p.individuals, p.nb, *b.freq, settings.simulated_offspring, threads,
                     20000, options.cancel, b.ctx.get());
        messages.note(levels_message(b.simulation));
    }
    return b;
}

// The search's context: the one the simulation used, or a new one.
std::unique_ptr<SearchContext> search_context(const Settings& settings, const Population& p,
                                              BeforeSearch& before, const RunOptions& options) {
    if (before.ctx) return std::move(before.ctx);
    auto ctx = std::make_unique<SearchContext>(
        settings, p.individuals, p.nb, settings.likelihoods != 0 ? before.freq.get() : nullptr,
        thread_count(settings.threads));
    ctx->cancel = options.cancel;
    return ctx;
}

// Publishes the parents of the offspring [b.begin, b.end), decided in
// `decided`, at the simulated levels and breaks the loops of assignments
// (in a shard, with the decisions of the ancestors of its parents, so that
// every link is kept or dropped as in a run over the whole table); tells
// how many of their links that dropped.
long long settle(const SearchContext& ctx, const Bounds& b, std::vector<Assignment>& decided,
                 const BeforeSearch& before, Messages& messages) {
    const RoleLevels levels = before.simulated ? before.simulation.levels : RoleLevels{};
    long long dropped = 0;
    if (b.begin == 0 && b.end == ctx.n) {
        dropped = settle_assignments(decided, levels, ctx.pop, ctx.n);
    } else {
        for (Assignment& a : decided) publish(a, levels);
        std::vector<Assignment> all = decide_ancestors(ctx, b.begin, b.end, decided, levels);
        const std::size_t before_block = static_cast<std::size_t>(
            std::lower_bound(all.begin(), all.end(), b.begin,
                             [](const Assignment& a, int i) { return a.offspring < i; }) -
            all.begin());
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(before_block), decided.begin(),
                   decided.end());
        settle_assignments(all, levels, ctx.pop, ctx.n);
        std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(before_block), decided.size(),
                    decided.begin());
        for (const Assignment& a : decided) dropped += a.mother_dropped + a.father_dropped;
    }
    if (dropped > 0) {
        std::string m = "\n";
        m += std::to_string(dropped);
        m += dropped == 1 ? " assignment was" : " assignments were";
        m += " dropped: each would have made an individual a parent of its own parent or "
             "ancestor (a loop of assignments, where birth dates are missing or do not order "
             "them); of each loop the best supported links are kept\n";
        messages.note(m);
    }
    return dropped;
}

// The level of the parents the pedigree takes.
Confidence pedigree_level(const Settings& settings) {
    return settings.pedigree_level == "relaxed" ? Confidence::relaxed : Confidence::strict;
}

// The pedigree of the settled assignments, written to `os`.
void write_pedigree_of(std::ostream& os, const LineContext& lines,
                       const std::vector<Assignment>& decided,
                       const std::vector<DroppedIndividual>& dropped) {
    std::vector<ParentLinks> links;
    links.reserve(decided.size());
    for (const Assignment& a : decided)
        links.push_back(parent_links(a, lines.pop, lines.n, lines.lookup,
                                     lines.settings.mother_column != 0,
                                     lines.settings.father_column != 0));
    write_pedigree(
        os, pedigree_rows(links, pedigree_level(lines.settings), lines.n),
        [&](int x) -> const std::string& { return lines.pop[static_cast<std::size_t>(x)].id; },
        dropped);
}

// The search of the run's offspring into `output`.
void search(const SearchContext& ctx, const Bounds& b, OffspringConsumer& output,
            const RunOptions& options, Messages& messages) {
    Progress progress(b.end - b.begin, messages, options.show_progress);
    run_search(ctx, b.begin, b.end, thread_count(ctx.settings.threads), output, progress);
    progress.finish();
}

// ---- the levels a shard reads ----

// A shard with the assignments, the report or the pedigree takes its levels
// from the simulation `parentage simulate` ran with the same options: the
// levels file must be there before the shard reads anything.
LevelsRecord read_shard_levels(const Settings& settings) {
    LevelsRecord r;
    std::string reason = read_levels(settings.levels_file, r);
    if (!reason.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(settings.levels_file, ec))
            reason = "there is no " + settings.levels_file;
        throw Error("\nA shard with the assignments, the report or the pedigree decides at the "
                    "confidence levels of one simulation of the whole table, which parentage "
                    "simulate writes beside the thresholds: " +
                    reason +
                    ". Run parentage simulate with the options of the shards (but --shard) "
                    "first, then the shards\n");
    }
    if (r.version != version())
        throw Error("\n" + settings.levels_file + " was written by parentage " + r.version +
                    ", and this shard is parentage " + version() +
                    ": run parentage simulate with this version, then the shards\n");
    return r;
}

// The levels file must be the simulation of this shard's table and settings:
// the same settings, the same inputs (as the shard read them), and the
// thresholds file beside it as it wrote it. The levels file and the
// thresholds join the shard's inputs, for its mark.
void check_shard_levels(const LevelsRecord& r, const Settings& settings,
                        std::vector<ShardMark::InputEntry>& inputs) {
    const std::string again =
        ": run parentage simulate with this shard's options again, then the shards\n";
    const auto mine = settings_with_effect(settings);
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const auto it = std::find_if(r.settings.begin(), r.settings.end(),
                                     [&](const auto& s) { return s.first == mine[k].first; });
        if (it == r.settings.end() || it->second != mine[k].second)
            throw Error("\nThe simulation in " + settings.levels_file + " was run with " +
                        mine[k].first + "=" + (it == r.settings.end() ? "?" : it->second) +
                        ", this shard has " + mine[k].first + "=" + mine[k].second + again);
    }
    for (const ShardMark::InputEntry& i : inputs) {
        const auto it = std::find_if(r.inputs.begin(), r.inputs.end(), [&](const auto& x) {
            return x.what == i.what && x.name == i.name;
        });
        if (it == r.inputs.end())
            throw Error("\nThe simulation in " + settings.levels_file + " did not read the " +
                        i.what + " " + i.name + ", which this shard reads" + again);
        if (!(*it == i))
            throw Error("\nThe " + i.what + " " + i.name + " is not the file the simulation in " +
                        settings.levels_file + " read" + again);
    }
    InputCopies none;
    const InputDigest t = digest_input(settings.thresholds_file, none);
    if (!t.exists || t.bytes != r.thresholds_size || t.sha256 != r.thresholds_digest)
        throw Error("\nThe thresholds " + settings.thresholds_file +
                    " are not the file the simulation wrote beside " + settings.levels_file +
                    again);
    const InputDigest l = digest_input(settings.levels_file, none);
    inputs.push_back({"confidence levels", settings.levels_file, l.exists, l.bytes, l.sha256});
    inputs.push_back({"thresholds", settings.thresholds_file, t.exists, t.bytes, t.sha256});
}

// ---- the log ----

std::vector<std::pair<bool, std::string>> all_messages(const RunOptions& options,
                                                       const Messages& messages) {
    std::vector<std::pair<bool, std::string>> m = options.messages_before;
    for (const Messages::Kept& k : messages.kept()) m.emplace_back(k.warning, k.text);
    return m;
}

// The names of the files a run of these settings writes.
std::vector<std::string> written_names(const Settings& settings) {
    std::vector<std::string> names;
    for (const ResultFile& f : registry())
        if (f.written(settings)) names.push_back(f.name_in(settings));
    return names;
}

} // namespace

RunSummary run_to_files(const Settings& given, MessageSink& sink, const RunOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    const std::string started = local_time();
    Settings settings = given;
    Messages messages(sink);
    name_result_files(settings, options.kept_names);
    const std::optional<Shard> shard =
        settings.shard.empty() ? std::nullopt : std::optional<Shard>(parse_shard(settings.shard));
    // Held until the results are in place: a second run writing to the same
    // folders stops before it reads anything. The shards of a run write
    // files of their own, and may share their folders.
    const FolderLock lock(settings, messages, shard.has_value());
    if (settings.threads > thread_count(settings.threads))
        messages.note("\nUsing " + std::to_string(thread_count(settings.threads)) +
                      " threads: #threads=" + std::to_string(settings.threads) + " is more than " +
                      std::to_string(threads_per_cpu) + " for each of the " +
                      std::to_string(usable_cpus()) + " CPUs this run may use\n");
    std::optional<LevelsRecord> levels;
    if (reads_levels(settings)) {
        check_values(settings);
        check_combinations(settings);
        levels = read_shard_levels(settings);
    }
    // A shard records its inputs for the merge; `parentage simulate` for the
    // shards that read its levels.
    const bool record_inputs = shard.has_value() || settings.simulation_only;
    std::vector<ShardMark::InputEntry> inputs;
    Population p = load(
        settings, options, messages,
        [&] {
            if (shard) remove_mark(mark_name(settings.pair_file));
        },
        record_inputs ? &inputs : nullptr);
    if (levels) check_shard_levels(*levels, settings, inputs);
    const int n = p.size();
    tell_population(p, shard, messages);
    tell_dropped(p, settings, messages);

    // Every result file goes to a temporary, put in place only once all
    // are complete.
    ResultFiles files(settings, shard.has_value());
    BeforeSearch before = prepare(settings, p, options, messages, levels ? &*levels : nullptr);
    if (!settings.loci_file.empty() && !settings.simulation_only)
        write_loci(files.stream(ResultSlot::loci), before.loci);
    if (before.simulated && !levels && !settings.thresholds_file.empty()) {
        std::ostringstream rates;
        write_thresholds(rates, before.simulation);
        const std::string text = rates.str();
        files.stream(ResultSlot::thresholds) << text;
        if (!settings.levels_file.empty() && settings.simulation_only) {
            Sha256 digest;
            digest.add(text.data(), text.size());
            LevelsRecord r{version(), before.simulation, settings_with_effect(settings),
                           inputs,    text.size(),       digest.hex()};
            write_levels(files.stream(ResultSlot::levels), r);
        }
    }

    SearchSummary summary;
    long long dropped_links = 0;
    if (!settings.simulation_only) {
        const int threads = thread_count(settings.threads);
        const bool likelihood = settings.likelihoods != 0;
        const std::unique_ptr<SearchContext> context = search_context(settings, p, before, options);
        const SearchContext& ctx = *context;
        const WrittenForms forms(settings, p.individuals, n, threads);
        const LineContext lines{settings,   p.individuals, n,     ctx.nb01,
                                likelihood, ctx.lookup,    forms, before.simulated};
        const Bounds b = offspring_of(shard, n);
        ResultWriter output(ctx, lines, files, messages, b.end - b.begin);
        search(ctx, b, output, options, messages);
        output.finish();
        summary = {output.pairs(), output.with_candidate(), output.with_pair(), {}};
        if (ctx.make_assignments) {
            std::vector<Assignment>& decided = output.decisions();
            dropped_links = settle(ctx, b, decided, before, messages);
            // The rows of the individuals left out close the file: in a
            // shard, the last block's.
            static const std::vector<DroppedIndividual> none;
            const std::vector<DroppedIndividual>& dropped_rows =
                !shard || shard->k == shard->n ? p.notes.dropped : none;
            summary.assignments = write_assignments(settings.assignments_file.empty()
                                                        ? nullptr
                                                        : &files.stream(ResultSlot::assignments),
                                                    lines, decided, threads, dropped_rows);
            summary.assignments.loops_dropped = dropped_links;
            if (!settings.pedigree_file.empty() && !shard)
                write_pedigree_of(files.stream(ResultSlot::pedigree), lines, decided,
                                  p.notes.dropped);
            if (!settings.decisions_file.empty()) {
                ShardDecisions d;
                d.version = version();
                std::copy(p.nb, p.nb + 3, d.nb);
                d.loops_dropped = dropped_links;
                for (const Assignment& a : decided) {
                    d.ids.push_back(p.individuals[static_cast<std::size_t>(a.offspring)].id);
                    d.offspring.push_back(decided_offspring(lines, a));
                }
                d.lines = summary.assignments.lines;
                d.first_rows = summary.assignments.first_rows;
                d.has_loci = !settings.loci_file.empty();
                d.loci = before.loci;
                d.dropped = p.notes.dropped;
                d.messages = all_messages(options, messages);
                write_decisions(files.stream(ResultSlot::decisions), d);
            }
        }
        if (!settings.report_file.empty() && !shard) {
            ReportContents r;
            r.settings = settings;
            std::copy(p.nb, p.nb + 3, r.nb);
            r.pairs = summary.pairs;
            r.with_candidate = summary.with_candidate;
            r.with_pair = summary.with_pair;
            r.assignments = summary.assignments;
            r.markers = settings.loci_file.empty() ? nullptr : &before.loci;
            r.sim = before.simulated ? &before.simulation : nullptr;
            r.dropped = &p.notes.dropped;
            r.messages = all_messages(options, messages);
            r.date = started;
            r.command_line = options.command_line;
            write_html_report(files.stream(ResultSlot::report), r);
        }
    }

    RunSummary s;
    s.females = p.nb[0];
    s.males = p.nb[1];
    s.unknown_sex = p.nb[2];
    s.loci = settings.locus_count;
    s.pairs = summary.pairs;
    s.with_candidate = summary.with_candidate;
    s.with_pair = summary.with_pair;
    s.warnings = options.warnings_before + messages.warnings();
    s.threads = thread_count(settings.threads);
    if (!settings.log_file.empty()) {
        LogContents l;
        l.what = settings.simulation_only ? "Simulation"
                 : shard ? "Shard " + std::to_string(shard->k) + " of " + std::to_string(shard->n)
                         : "Run";
        l.command_line = options.command_line;
        l.started = started;
        l.finished = local_time();
        l.settings = &settings;
        l.messages = all_messages(options, messages);
        l.messages_not_kept = messages.kept_dropped();
        l.warnings = s.warnings;
        if (!settings.simulation_only)
            l.summary = summary_line(
                s, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        l.files = written_names(settings);
        write_log(files.stream(ResultSlot::log), l);
    }
    files.close_all();
    if (shard)
        write_mark(mark_name(settings.pair_file),
                   mark_of_run(settings, *shard, n, summary.pairs, summary.with_candidate,
                               summary.with_pair, std::move(inputs), written_files(files)));
    messages.console("completed\n", true);
    return s;
}

Results run(const Settings& given, MessageSink& sink, const RunOptions& options) {
    Results results;
    results.started = local_time();
    results.settings = given;
    Settings& settings = results.settings;
    Messages messages(sink);
    const std::optional<Shard> shard =
        settings.shard.empty() ? std::nullopt : std::optional<Shard>(parse_shard(settings.shard));
    Population p = load(settings, options, messages, [] {});
    const int n = p.size();
    tell_population(p, shard, messages);
    tell_dropped(p, settings, messages);

    BeforeSearch before = prepare(settings, p, options, messages);
    results.loci = std::move(before.loci);
    results.simulated = before.simulated;
    results.simulation = before.simulation;

    if (!settings.simulation_only) {
        const std::unique_ptr<SearchContext> context = search_context(settings, p, before, options);
        const SearchContext& ctx = *context;
        Collector output(ctx, results);
        const Bounds b = offspring_of(shard, n);
        search(ctx, b, output, options, messages);
        results.summary.pairs = output.pairs();
        if (ctx.make_assignments)
            results.loops_dropped = settle(ctx, b, results.assignments, before, messages);
    }
    messages.console("completed\n", true);

    for (const OffspringResult& r : results.offspring) {
        if (!r.without()) ++results.summary.with_candidate;
        if (!r.pairs.empty()) ++results.summary.with_pair;
    }
    results.summary.females = p.nb[0];
    results.summary.males = p.nb[1];
    results.summary.unknown_sex = p.nb[2];
    results.summary.loci = settings.locus_count;
    results.summary.warnings = options.warnings_before + messages.warnings();
    results.summary.threads = thread_count(settings.threads);
    results.population = std::move(p.individuals);
    std::copy(p.nb, p.nb + 3, results.counts);
    results.locus_names = std::move(p.notes.locus_names);
    results.dropped = std::move(p.notes.dropped);
    results.messages = all_messages(options, messages);
    return results;
}

} // namespace parentage
