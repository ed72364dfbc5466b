// The log of a run (#log, or PREFIX.log with #out): what a lab keeps beside
// its results to publish them, as PLINK's .log is. The command line, the
// version and what the build reads, the settings in force (those that
// differ from the defaults marked), every message given on standard error,
// the summary and the files written. Written with the results, and replaced
// with them.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include <parentage/settings.h>

namespace parentage {

struct LogContents {
    std::string what;         // "Run", "Simulation", "Shard 2 of 3", "Merge of 3 shards"
    std::string command_line; // as given (empty: a program of one's own)
    std::string started, finished;
    const Settings* settings = nullptr;                 // in force, fitted to the input
    std::vector<std::pair<bool, std::string>> messages; // warning?, text
    long long messages_not_kept = 0;
    long long warnings = 0;
    std::string summary;            // the summary line
    std::vector<std::string> files; // the result files written
};

void write_log(std::ostream& os, const LogContents& c);

// parentage X.Y.Z, and what the build reads and runs with (htslib, the
// processor's kernels).
std::string build_description();
// The date and time now, local, as "2026-11-03 14:05:12 +0100".
std::string local_time();
// A command line from its words, each quoted for a shell where it needs it.
std::string command_text(const std::vector<std::string>& words);
// The value of a setting as a person reads it (the shortest text that
// reads back as the same number).
std::string shown_value(const Settings& settings, const std::string& key);

} // namespace parentage
