// The command line's commands: a run (`parentage [OPTION]...`), and the
// subcommands. Each returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace parentage {

// A run with these arguments; with `simulation_only`, `parentage simulate`.
int run_analysis(const std::vector<std::string>& args, bool simulation_only);
int run_simulate(const std::vector<std::string>& args);
// `parentage merge N [OPTION]...`.
int run_merge(const std::vector<std::string>& args);
// `parentage convert ARGS...`.
int run_convert(const std::vector<std::string>& args);

} // namespace parentage
