// A run from the command line: the options read, the settings read from
// the parameter file and the options, the run, and the summary line.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <parentage/error.h>
#include <parentage/run.h>
#include <parentage/version.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"
#include "common/messages.h"

using namespace parentage;

namespace {
using Clock = std::chrono::steady_clock;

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
std::string summary_line(const RunSummary& s, double wall) {
    char times[64];
    std::snprintf(times, sizeof times, "%.2f s wall, %.2f s CPU", wall, cpu_time());
    const long long individuals = s.females + s.males + s.unknown_sex;
    return std::string("parentage ") + version() + ": " + std::to_string(individuals) +
           " individuals, " + std::to_string(s.loci) + " loci, " +
           std::to_string(s.with_candidate) + " offspring with a candidate, " +
           std::to_string(s.with_pair) + " with a pair, " + std::to_string(s.pairs) + " pairs, " +
           std::to_string(s.warnings) + " warnings, " + std::to_string(s.threads) + " threads, " +
           times + "\n";
}

} // namespace

namespace parentage {

int run_analysis(const std::vector<std::string>& args, bool simulation_only) {
    const Clock::time_point start = Clock::now();
    CommandLine c;
    try {
        c = parse_command_line(args);
    } catch (const Error& e) {
        std::cerr << e.what() << usage() << std::flush;
        return e.status();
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
    ConsoleSink sink;
    Settings settings;
    settings.simulation_only = simulation_only;
    RunOptions options;
    {
        // The warnings of the parameter file count among the run's.
        Messages messages(sink);
        read_settings(c, settings, messages);
        options.warnings_before = messages.warnings();
    }
    // In a shard, the result files the command line names keep their names.
    for (const CommandLine::Entry& e : c.entries) options.kept_names.push_back(e.r->key);
    // The progress line is for a person watching standard error, when the
    // console lines do not scroll on that same screen.
    options.show_progress =
        c.progress == Choice::yes || (c.progress == Choice::automatic && terminal(STDERR_FILENO) &&
                                      (settings.quiet != 0 || !terminal(STDOUT_FILENO)));
    const RunSummary s = run_to_files(settings, sink, options);
    if (!settings.simulation_only &&
        (c.summary == Choice::yes || (c.summary == Choice::automatic && terminal(STDERR_FILENO))))
        sink.note(summary_line(s, std::chrono::duration<double>(Clock::now() - start).count()));
    return 0;
}

int run_simulate(const std::vector<std::string>& args) {
    return run_analysis(args, true);
}

} // namespace parentage
