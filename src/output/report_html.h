// The report of a run: one self-contained HTML page (inline styles and SVG
// charts, no script, nothing fetched), which opens in any browser offline.
// It shows the settings in force, the counts, the marker summary when it
// was written, the histogram of the best pairs' probabilities, the
// simulated rates of assignment and false assignment with the two levels,
// and the first rows of the assignments.
#pragma once

#include <ostream>
#include <vector>

#include <parentage/results.h>
#include <parentage/settings.h>

#include "output/result_lines.h"

namespace parentage {

struct ReportContents {
    const Settings* settings = nullptr; // those of the run
    int nb[3] = {0, 0, 0};
    const SearchSummary* search = nullptr;
    const std::vector<LocusSummary>* markers = nullptr; // null: not written
    const Simulation* sim = nullptr;                    // null: no simulation
};

void write_html_report(std::ostream& os, const ReportContents& c);

} // namespace parentage
