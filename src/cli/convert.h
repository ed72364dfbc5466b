// `parentage convert`: the genotype files a run would read, written as the
// equivalent input table and the parameter-file lines that read it, so that
// what a run reads can be looked at or shared.
#pragma once

#include <string>
#include <vector>

namespace parentage {

// Runs `parentage convert ARGS...`; returns the exit status.
int run_convert(const std::vector<std::string>& args);

// The help of the command.
std::string convert_help();

} // namespace parentage
