// The simulated rates of assignment and false assignment by threshold, as
// the thresholds file writes them, and the line that tells the levels.
#pragma once

#include <iosfwd>
#include <string>

#include <parentage/results.h>

namespace parentage {

// The table of rates by threshold, with a header.
void write_thresholds(std::ostream& os, const Simulation& s);
// One line for standard error telling the levels.
std::string levels_message(const Simulation& s);

} // namespace parentage
