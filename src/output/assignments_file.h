// The assignments file and the pedigree file, written once every
// offspring is decided, and what the report sums up of the assignments.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <parentage/results.h>

#include "output/written_forms.h"
#include "search/pedigree.h"

namespace parentage {

// What the report and the merge take of one offspring's assignment: the
// links the pedigree takes, the level of the published parents, and the
// probability of its best pair.
struct DecidedOffspring {
    ParentLinks links;
    Confidence level = Confidence::none;
    bool pair_made = false;
    double pair_p = NAN;
};
DecidedOffspring decided_offspring(const LineContext& ctx, const Assignment& a);

// What the report shows of the assignments: the best pairs' probabilities
// in 20 bins of 0.05 (the last holds 1), the offspring decided, those with
// a published parent, at each level, the published mothers and fathers at
// each level, the links dropped to break loops, and the first rows of the
// file.
struct AssignmentSummary {
    std::array<long long, 20> histogram{};
    long long decided = 0; // offspring with an assignment row (the dropped aside)
    long long assigned = 0, strict_count = 0, relaxed_count = 0;
    std::array<long long, 2> mothers{}, fathers{}; // relaxed, strict
    long long loops_dropped = 0;
    long long lines = 0; // rows kept in `first_rows`
    std::string first_rows;
    static constexpr long long kept_lines = 500;
};
// Counts one offspring in `b` (its row aside).
void count_assignment(AssignmentSummary& b, const DecidedOffspring& d);
// Keeps the rows of `text` (whole lines) in b.first_rows while fewer than
// kept_lines are kept.
void keep_first_rows(AssignmentSummary& b, std::string_view text);

// Writes the header and a row per assignment to `os` (null: nothing is
// written), the rows formatted on `threads` threads in order, then a row
// per individual of `dropped` (left out by max_missing); returns the
// summary (its loops_dropped left at 0).
AssignmentSummary write_assignments(std::ostream* os, const LineContext& ctx,
                                    const std::vector<Assignment>& assignments, int threads,
                                    const std::vector<DroppedIndividual>& dropped = {});

// The pedigree file: `id`, `dam`, `sire`, a row per individual (`name`
// gives the identifier of a population position), `NA` for an unknown
// parent; then a row with no parent for each individual left out by
// max_missing.
void write_pedigree(std::ostream& os, const std::vector<PedigreeRow>& rows,
                    const std::function<const std::string&(int)>& name,
                    const std::vector<DroppedIndividual>& dropped = {});

} // namespace parentage
