// The confidence levels of a simulation, kept for the shards of a run.
//
// The shards of a run with the assignments, the report or the pedigree do
// not simulate: `parentage simulate`, run once with the same options,
// writes the thresholds and, beside them, this file (NAME.levels), which
// holds everything the simulation found in full precision (the levels, the
// estimated shares, the grids), the settings the levels depend on and the
// size and SHA-256 digest of every file it read and of the thresholds it
// wrote. Each shard reads it back and holds it to its own settings and
// inputs, so that every shard decides at exactly the levels of a run over
// the whole table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include <parentage/results.h>

#include "output/merge.h"

namespace parentage {

struct LevelsRecord {
    std::string version;
    Simulation simulation;
    std::vector<std::pair<std::string, std::string>> settings; // settings_with_effect
    std::vector<ShardMark::InputEntry> inputs;                 // as the simulation read them
    std::uintmax_t thresholds_size = 0;                        // the thresholds file written
    std::string thresholds_digest;
};

void write_levels(std::ostream& os, const LevelsRecord& r);

// Reads the levels file `name` into `r`; the reason it cannot be used, or
// empty when it was read whole.
std::string read_levels(const std::string& name, LevelsRecord& r);

} // namespace parentage
