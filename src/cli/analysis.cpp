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
#include "output/run_log.h"
#include "run/summary.h"

using namespace parentage;

namespace {
using Clock = std::chrono::steady_clock;

bool terminal(int fd) {
    return ::isatty(fd) == 1;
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
        std::cout << (simulation_only ? simulate_help() : help()) << std::flush;
        return 0;
    }
    if (c.version) {
        std::cout << version_text() << std::flush;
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
        for (const Messages::Kept& k : messages.kept())
            options.messages_before.emplace_back(k.warning, k.text);
    }
    std::vector<std::string> words{"parentage"};
    if (simulation_only) words.emplace_back("simulate");
    words.insert(words.end(), args.begin(), args.end());
    options.command_line = command_text(words);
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
