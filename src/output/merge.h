// Putting shards back together. Each shard, once its result files are
// closed, writes a completion mark beside its pair file: the block it
// scored, the size and SHA-256 digest of every file it read (the input
// table or the genotype files, the life table, the parameter file), the
// settings its results depend on, its counts, and the size and digest of
// every file it wrote. `parentage merge N` reads the N marks, computes the
// digests again, refuses to go on when a mark is missing or anything
// disagrees (naming the shard and the file), and writes each result file as
// the shards' files end to end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <parentage/settings.h>

#include "common/messages.h"
#include "settings/shard.h"

namespace parentage {

// The form of the marks this version writes: the line "format\t2". Marks of
// earlier versions had no such line and recorded sizes alone.
inline constexpr int mark_format = 2;

struct ShardMark {
    std::string version;
    Shard t;
    Bounds b;      // the offspring scored, [begin, end) of `total`
    int total = 0; // offspring of the whole population
    // Every file the shard read, as it read it ("absent" for a parameter
    // file that was not there).
    struct InputEntry {
        std::string what; // "input table", "genotype file", ...
        std::string name;
        bool exists = true;
        std::uintmax_t size = 0;
        std::string digest;
        bool operator==(const InputEntry&) const = default;
    };
    std::vector<InputEntry> inputs;
    // The settings the result lines depend on, as keyword and written value.
    std::vector<std::pair<std::string, std::string>> settings;
    long long pairs = 0, with_candidate = 0, with_pair = 0;
    struct FileEntry {
        std::string kind; // the keyword that names it: pair, without, ...
        std::string name;
        std::uintmax_t size = 0;
        std::string digest;
    };
    std::vector<FileEntry> files;
};

// The settings the result lines depend on, in the order of the settings
// table, as keyword and written value: every setting but the names of the
// files, the console, the threads, the block and the pedigree's level.
std::vector<std::pair<std::string, std::string>> settings_with_effect(const Settings& settings);

// The mark of the shard run now ending: its settings (as they are now),
// block and counts, the inputs as it read them, and its result files as it
// wrote them (`files`, by registry position; empty digests for the files
// not written).
struct WrittenFile {
    std::uintmax_t size = 0;
    std::string digest;
};
ShardMark mark_of_run(const Settings& settings, Shard t, int total, long long pairs,
                      long long with_candidate, long long with_pair,
                      std::vector<ShardMark::InputEntry> inputs,
                      const std::vector<WrittenFile>& files);

// Written whole under a temporary name, then renamed, so that a mark that
// exists is complete. A mark that cannot be written stops the run.
void write_mark(const std::string& name, const ShardMark& m);
// Reads a mark; the reason it cannot be used, or empty when it was read. A
// mark of an earlier version (no digests) is refused, telling to run the
// shard again.
std::string read_mark(const std::string& name, ShardMark& m);
// Removes the mark of a previous run of the same shard, before this run
// writes any file: a shard that then fails leaves no mark behind.
void remove_mark(const std::string& name);

// Merges the files of the N shards of a run of these settings (the names a
// run without shards writes, each shard's files under the names a shard
// gets from them): the files of the searches and the assignments end to
// end, the tables of the whole population once, the pedigree and the
// report made from the shards' decisions; the thresholds, which the shards
// read, stay as `parentage simulate` wrote them. Returns 0 when every file
// was merged; 1 when a shard is missing, failed or disagrees (each is named
// through `messages`, the first 20 shards and then how many more, and no
// merged file is written). A file that cannot be written, or a merged file
// that would be a file the shards read or wrote or a mark, throws Error.
// `command_line` is the merge's, for its log and report.
int merge_shards(const Settings& settings, int n, Messages& messages,
                 const std::string& command_line = "");

} // namespace parentage
