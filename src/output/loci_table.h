// The marker summary as a TSV table: a header, one row per locus (numbered
// from 1), then the row "combined" with the panel's non-exclusion
// probabilities.
#pragma once

#include <iosfwd>
#include <vector>

#include "genotypes/marker_summary.h"

namespace parentage {

void write_loci(std::ostream& os, const std::vector<LocusSummary>& loci);

} // namespace parentage
