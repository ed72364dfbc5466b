// parentage: parentage analysis of a sampled population genotyped at
// codominant loci. Run without arguments in the directory that holds
// param.txt and the input table; `parentage --help` tells the options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/options.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "common/progress.h"
#include "genotypes/allele_probabilities.h"
#include "genotypes/marker_summary.h"
#include "input/genotype_files.h"
#include "input/input_text.h"
#include "output/merge.h"
#include "output/report_html.h"
#include "output/result_files.h"
#include "population/population.h"
#include "search/search.h"
#include "search/simulation.h"
#include "settings/settings.h"
#include "settings/shard.h"

using namespace parentage;

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point begin_; // the start of the process

bool terminal(int fd) {
    return ::isatty(fd) == 1;
}

// CPU time of the process so far (every thread, user and system).
double cpu_time() {
    timespec t{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The summary line of a completed run (its form is given in the README).
std::string summary(long long individuals, const SearchSummary& b, double wall) {
    char times[64];
    std::snprintf(times, sizeof times, "%.2f s wall, %.2f s CPU", wall, cpu_time());
    return std::string("parentage ") + version() + ": " + std::to_string(individuals) +
           " individuals, " + std::to_string(settings.locus_count) + " loci, " +
           std::to_string(b.with_candidate) + " offspring with a candidate, " +
           std::to_string(b.with_pair) + " with a pair, " + std::to_string(b.pairs) + " pairs, " +
           std::to_string(warning_count()) + " warnings, " + std::to_string(thread_count()) +
           " threads, " + times + "\n";
}

int run(const CommandLine& c, Clock::time_point begin) {
    read_settings(c);
    // In a shard, the result files the command line names keep their names.
    std::vector<std::string> fixed_names;
    for (const CommandLine::Entry& e : c.entries) fixed_names.push_back(e.r->key);
    name_shard_files(fixed_names);
    const std::optional<Shard> shard_block =
        settings.shard.empty() ? std::nullopt : std::optional<Shard>(parse_shard(settings.shard));
    // Held until the results are in place: a second run writing to the same
    // folders stops before it reads anything. The shards of a run write
    // files of their own, and may share their folders.
    const FolderLock lock(shard_block.has_value());
    std::vector<Individual> pop;
    int nb[3] = {0, 0, 0};
    // A shard's earlier completion mark goes once the settings are checked,
    // so that a shard that fails leaves none.
    if (genotype_files_given()) {
        if (shard_block) remove_mark(mark_name(settings.pair_file));
        load_genotype_files(pop, nb);
    } else {
        survey_table();
        if (shard_block) remove_mark(mark_name(settings.pair_file));
        load_table(settings.input, pop, nb);
    }
    const int n = nb[0] + nb[1] + nb[2];
    forget_copies();

    std::cout << nb[0] << " females " << std::endl;
    std::cout << nb[1] << " males " << std::endl;
    std::cout << nb[2] << " individuals of unknown sex" << std::endl;
    std::cout << "total: " << n << " individuals used" << std::endl;
    if (shard_block) {
        const Bounds b = block(*shard_block, n);
        const std::string which = "Shard " + std::to_string(shard_block->k) + " of " +
                                  std::to_string(shard_block->n) + ": ";
        tell(b.end > b.begin ? which + "offspring " + std::to_string(b.begin + 1) + " to " +
                                   std::to_string(b.end) + " of " + std::to_string(n) + "\n"
                             : which + "no offspring (" + std::to_string(n) + " offspring in " +
                                   std::to_string(shard_block->n) + " blocks)\n");
    }

    // The progress line is for a person watching standard error, when the
    // console lines do not scroll on that same screen.
    enable_progress(c.progress == Choice::yes ||
                    (c.progress == Choice::automatic && terminal(STDERR_FILENO) &&
                     (settings.quiet != 0 || !terminal(STDOUT_FILENO))));

    // Every result file goes to a temporary, put in place only once all
    // are complete.
    ResultFiles files;
    SearchSummary b;
    if (settings.likelihoods != 0 || !settings.loci_file.empty()) {
        AlleleProbabilities freq;
        freq.count_frequencies(pop, n);
        std::vector<LocusSummary> markers;
        if (!settings.loci_file.empty() && !settings.simulation_only) {
            markers = summarize_loci(pop, n, freq);
            write_loci(files.stream(ResultSlot::loci), markers);
        }
        Simulation sim;
        const bool simulated = simulation_asked();
        if (simulated) {
            sim = simulate(pop, nb, freq, settings.simulated_offspring, thread_count());
            if (!settings.thresholds_file.empty())
                write_thresholds(files.stream(ResultSlot::thresholds), sim);
            tell(levels_message(sim));
        }
        if (settings.likelihoods != 0 && !settings.simulation_only)
            b = test(files, pop, nb, freq, simulated ? &sim.chosen_levels : nullptr);
        if (!settings.report_file.empty() && !settings.simulation_only) {
            ReportContents r;
            std::copy(nb, nb + 3, r.nb);
            r.search = &b;
            r.markers = settings.loci_file.empty() ? nullptr : &markers;
            r.sim = simulated ? &sim : nullptr;
            write_html_report(files.stream(ResultSlot::report), r);
        }
    }
    if (settings.likelihoods == 0) b = test2(files, pop, nb);
    files.close_all();
    if (shard_block)
        write_mark(mark_name(settings.pair_file),
                   mark_of_run(*shard_block, n, b.pairs, b.with_candidate, b.with_pair));
    std::cout << "completed" << std::endl;

    if (!settings.simulation_only &&
        (c.summary == Choice::yes || (c.summary == Choice::automatic && terminal(STDERR_FILENO))))
        tell(summary(n, b, std::chrono::duration<double>(Clock::now() - begin).count()));
    return 0;
}

// A command line: options, then the run (the arguments that follow a
// subcommand's name come here too).
int analysis(const std::vector<std::string>& args) {
    CommandLine c;
    try {
        c = parse_command_line(args);
    } catch (const Error& a) {
        std::cerr << a.what() << usage() << std::flush;
        return a.code;
    }
    if (c.help) {
        std::cout << help() << std::flush;
        return 0;
    }
    if (c.version) {
        std::cout << "parentage " << version() << std::endl;
        return 0;
    }
    if (!c.folder.empty()) {
        std::error_code ec;
        std::filesystem::current_path(c.folder, ec);
        if (ec) throw Error("\nCouldn't run in folder " + c.folder + ": " + ec.message() + "\n");
    }
    return run(c, begin_);
}

int stop_with(const std::string& message) {
    std::cout.flush();
    tell(message);
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    begin_ = Clock::now();
    // The console gets one line per pair found: let it buffer freely.
    std::ios::sync_with_stdio(false);
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        register_analysis(analysis);
        if (!args.empty())
            if (const Subcommand* s = find_command(args.front()))
                return s->run(std::vector<std::string>(args.begin() + 1, args.end()));
        return analysis(args);
    } catch (const Error& a) {
        std::cout.flush();
        tell(a.what());
        return a.code;
    } catch (const std::bad_alloc&) {
        return stop_with("\nNot enough memory\n");
    } catch (const std::system_error& e) {
        // Files are named where they are read or written; what is left is
        // the system refusing the run something (a thread, a lock).
        return stop_with("\nThe run stopped: " + e.code().message() + " (" + e.what() + ")\n");
    } catch (const std::exception& e) {
        return stop_with(std::string("\nThe run stopped: ") + e.what() + "\n");
    }
}
