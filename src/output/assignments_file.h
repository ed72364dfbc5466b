// The assignments file and the pedigree file, written once every
// offspring is decided, and what the report sums up of the assignments.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include <parentage/results.h>

#include "output/written_forms.h"
#include "search/pedigree.h"

namespace parentage {

// What the report shows of the assignments: the best pairs' probabilities
// in 20 bins of 0.05 (the last holds 1), the offspring with a published
// parent, at each level, the published mothers and fathers at each level,
// the links dropped to break loops, and the first rows of the file.
struct AssignmentSummary {
    std::array<long long, 20> histogram{};
    long long assigned = 0, strict_count = 0, relaxed_count = 0;
    std::array<long long, 2> mothers{}, fathers{}; // relaxed, strict
    long long loops_dropped = 0;
    long long lines = 0; // rows kept in `first_rows`
    std::string first_rows;
    static constexpr long long kept_lines = 500;
};

// Writes the header and a row per assignment to `os` (null: nothing is
// written), the rows formatted on `threads` threads in order; returns the
// summary (its loops_dropped left at 0).
AssignmentSummary write_assignments(std::ostream* os, const LineContext& ctx,
                                    const std::vector<Assignment>& assignments, int threads);

// The pedigree file: `id`, `dam`, `sire`, a row per individual, `NA` for an
// unknown parent.
void write_pedigree(std::ostream& os, const LineContext& ctx, const std::vector<PedigreeRow>& rows);

} // namespace parentage
