// The assignments file: its header line, and one row per offspring with
// its published parents, its three decisions and the counts behind them.
#pragma once

#include <parentage/results.h>

#include "output/text.h"
#include "output/written_forms.h"

namespace parentage {

extern const char* const assignments_header;
void assignment_row(const LineContext& ctx, const Assignment& a, Text& t);
// The row of an individual left out by max_missing: its identifier, `NA`
// in every column but `confidence`, which tells why
// ("dropped: 9 missing alleles, max_missing 4").
std::string dropped_row(const DroppedIndividual& d, int max_missing);
// That reason alone.
std::string dropped_reason(const DroppedIndividual& d, int max_missing);

} // namespace parentage
