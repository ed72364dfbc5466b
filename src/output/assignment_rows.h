// The assignments file: its header line, and one row per offspring with
// its published parents, its three decisions and the counts behind them.
#pragma once

#include <parentage/results.h>

#include "output/text.h"
#include "output/written_forms.h"

namespace parentage {

extern const char* const assignments_header;
void assignment_row(const LineContext& ctx, const Assignment& a, Text& t);

} // namespace parentage
