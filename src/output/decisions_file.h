// What a shard of a run with the report or the pedigree writes for the
// merge (beside its pair file, NAME.decisions): the decisions of its block
// (the parents published, their levels, the declared parents that may stand
// in, the best pair's probability), the first rows of its assignments, and
// what the report shows of the whole run that every shard knows alike (the
// population's counts, the marker summary, the individuals left out, the
// messages). The merge puts the blocks together into the pedigree and the
// report of the whole run, as a run without shards makes them.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include <parentage/results.h>

#include "output/assignments_file.h"

namespace parentage {

struct ShardDecisions {
    std::string version;
    int nb[3] = {0, 0, 0};
    long long loops_dropped = 0;
    // The block's offspring, in population order: identifier and decisions.
    std::vector<std::string> ids;
    std::vector<DecidedOffspring> offspring;
    // The first rows of the block's assignments (AssignmentSummary's).
    long long lines = 0;
    std::string first_rows;
    bool has_loci = false;
    std::vector<LocusSummary> loci;
    std::vector<DroppedIndividual> dropped;
    std::vector<std::pair<bool, std::string>> messages; // warning?, text
};

void write_decisions(std::ostream& os, const ShardDecisions& d);
// The reason the file `name` cannot be used, or empty once it is read whole.
std::string read_decisions(const std::string& name, ShardDecisions& d);

} // namespace parentage
