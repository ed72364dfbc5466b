// The report of a run: one self-contained HTML page (inline styles and SVG
// charts, no script, nothing fetched), which opens in any browser offline.
// It says when and how the run was made (date, command line, version, the
// warnings), gives the counts with their shares, the confidence levels of
// each kind of decision, the histogram of the best pairs' probabilities, the
// simulated rates of assignment and false assignment, the marker summary
// with its Hardy-Weinberg flags when it was written, the first rows of the
// assignments and the settings in force.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <parentage/results.h>
#include <parentage/settings.h>

#include "output/assignments_file.h"

namespace parentage {

struct ReportContents {
    Settings settings; // those of the run, fitted to its input
    int nb[3] = {0, 0, 0};
    long long pairs = 0, with_candidate = 0, with_pair = 0;
    AssignmentSummary assignments;
    const std::vector<LocusSummary>* markers = nullptr; // null: not written
    const Simulation* sim = nullptr;                    // null: no simulation
    const std::vector<DroppedIndividual>* dropped = nullptr;
    std::vector<std::pair<bool, std::string>> messages; // warning?, text
    std::string date, command_line;
    int merged_shards = 0; // a merge of that many shards (0: one run)
};

void write_html_report(std::ostream& os, const ReportContents& c);

} // namespace parentage
