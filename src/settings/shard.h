// Offspring shards: a run split into N jobs, job K scoring only block K of
// the offspring against the whole population. Every shard reads the whole
// table and builds the same frequencies and indexes as a full run, so the
// lines of its block are those of the full run, byte for byte; the blocks'
// files put end to end in order are the full run's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parentage {

// Block k of n (1 <= k <= n).
struct Shard {
    int k = 1;
    int n = 1;
};

// "K/N" with whole numbers 1 <= K <= N (no sign, no blank); nullopt for
// anything else.
std::optional<Shard> parse_shard(std::string_view text);

// The offspring [begin, end) of block t among `total`: contiguous blocks in
// population order, the first total % n of them one offspring longer.
struct Bounds {
    int begin = 0;
    int end = 0;
};
Bounds block(Shard t, int total);

// The name of a shard's file: ".K" before the extension of the file name
// (pair.txt -> pair.3.txt, results/pair -> results/pair.3; a leading dot
// starts no extension: .pairs -> .pairs.3).
std::string shard_name(const std::string& name, int k);

// The completion mark of a shard whose pair file is `pair`: written once
// every result file of the shard is closed, read by the merge.
std::string mark_name(const std::string& pair);

} // namespace parentage
