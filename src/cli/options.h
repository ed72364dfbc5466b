// The command line: its options, the help built from them and from the
// settings table, the version. With no argument a run is the analysis of
// the working folder, as it always was.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <parentage/settings.h>

#include "common/messages.h"
#include "settings/settings.h"

namespace parentage {

// Options that turn a behaviour on or off, or leave it to whether standard
// error is a terminal.
enum class Choice { automatic, yes, no };

// What the command line asks for.
struct CommandLine {
    bool help = false;
    bool version = false;
    std::string folder; // -C: the folder to run in; empty: the working folder
    std::string param;  // -p: the parameter file; empty: param.txt, if it exists
    // Entries applied after the parameter file, in the order given.
    struct Entry {
        const Setting* r;
        std::string value;
    };
    std::vector<Entry> entries;
    Choice progress = Choice::automatic;
    Choice summary = Choice::automatic;
};

// Reads the settings as a run does: the parameter file (param.txt, when
// there is one, or the file -p names), then the command line's entries.
void read_settings(const CommandLine& c, Settings& settings, Messages& messages);

// Reads the arguments (the program name left out). An argument it cannot
// use throws Error with status 2 and a one-line message; nothing has been
// read or written then.
CommandLine parse_command_line(const std::vector<std::string>& args);

// A subcommand: `parentage NAME ARGS...` runs run(ARGS), whose value is
// the exit status.
struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* help;
};
std::span<const Subcommand> subcommands();
// The subcommand named `name`, or nullptr.
const Subcommand* find_command(const std::string& name);

// --help: usage, options, every parameter-file keyword with its default and
// meaning, the exit statuses.
std::string help();
// What follows a command-line error on standard error.
std::string usage();
// parentage simulate --help.
std::string simulate_help();
// The options of a run, as --help lists them (for the commands' help).
std::string options_help();
// --version: the version, and what the build reads.
std::string version_text();

} // namespace parentage
