/*
 * Reads the CPU time used by the process and formats the counts and timings of a run as one line
 * of text.
 */
#include "run/summary.h"

#include <time.h>

#include <cstdio>

#include <parentage/version.h>

namespace parentage {

double cpu_time() {
    timespec t{};
    // A clock that cannot be read gives 0.0, so the summary line is still produced.
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string summary_line(const RunSummary& s, double wall) {
    char times[64];
    // CPU time is read at this point and sums all threads, so it can exceed the wall time.
    std::snprintf(times, sizeof times, "%.2f s wall, %.2f s CPU", wall, cpu_time());
    const long long individuals = s.females + s.males + s.unknown_sex;
    return std::string("parentage ") + version() + ": " + std::to_string(individuals) +
           " individuals, " + std::to_string(s.loci) + " loci, " +
           std::to_string(s.with_candidate) + " offspring with a candidate, " +
           std::to_string(s.with_pair) + " with a pair, " + std::to_string(s.pairs) + " pairs, " +
           std::to_string(s.warnings) + " warnings, " + std::to_string(s.threads) + " threads, " +
           times + "\n";
}

} // namespace parentage
