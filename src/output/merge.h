// Putting shards back together. Each shard, once its result files are
// closed, writes a completion mark beside its pair file: the block it
// scored, the settings its results depend on, its counts and the size of
// every file it wrote. `parentage merge N` reads the N marks, refuses to go
// on when one is missing or disagrees (naming the shard), and writes each
// result file as the shards' files end to end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <parentage/settings.h>

#include "common/messages.h"
#include "settings/shard.h"

namespace parentage {

struct ShardMark {
    std::string version;
    Shard t;
    Bounds b;      // the offspring scored, [begin, end) of `total`
    int total = 0; // offspring of the whole population
    std::uintmax_t table_bytes = 0;
    // The settings the result lines depend on, as keyword and written value.
    std::vector<std::pair<std::string, std::string>> settings;
    long long pairs = 0, with_candidate = 0, with_pair = 0;
    struct FileEntry {
        std::string kind; // the keyword that names it: pair, without, ...
        std::string name;
        std::uintmax_t size = 0;
    };
    std::vector<FileEntry> files;
};

// The mark of the shard run now ending: its settings (as they are now),
// block and counts, and its result files (with their sizes on disk).
ShardMark mark_of_run(const Settings& settings, Shard t, int total, long long pairs,
                      long long with_candidate, long long with_pair);

// Written whole under a temporary name, then renamed, so that a mark that
// exists is complete. A mark that cannot be written stops the run.
void write_mark(const std::string& name, const ShardMark& m);
// Reads a mark; the reason it cannot be used, or empty when it was read.
std::string read_mark(const std::string& name, ShardMark& m);
// Removes the mark of a previous run of the same shard, before this run
// writes any file: a shard that then fails leaves no mark behind.
void remove_mark(const std::string& name);

// Merges the files of the N shards of a run of these settings (the names a
// run without shards writes, each shard's files under the names a shard
// gets from them). Returns 0 when every file was merged; 1 when a shard is
// missing, failed or disagrees (each is named through `messages`, and no
// merged file is written). A file that cannot be written throws Error.
int merge_shards(const Settings& settings, int n, Messages& messages);

} // namespace parentage
