// The summary line of a completed run, which the command line writes on
// standard error and the log keeps.
#pragma once

#include <string>

#include <parentage/run.h>

namespace parentage {

// CPU time of the process so far (every thread, user and system).
double cpu_time();
// "parentage X.Y.Z: 217 individuals, 12 loci, ..., 0.21 s wall, 0.40 s CPU"
// (the README gives its form), with its line end.
std::string summary_line(const RunSummary& s, double wall);

} // namespace parentage
