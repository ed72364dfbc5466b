// The journal that makes the replacement of a set of result files
// all-or-nothing, whatever instant the run is killed at.
//
// A run writes every result file to a temporary beside its final name.
// Once all are complete and on disk, it writes a journal listing every
// temporary, its final name and its inode into each folder the set goes to
// (NAME.parentage-journal, NAME the set's first file in that folder): from
// then on the new set is committed. Then it renames the temporaries one by
// one and removes the journals. A run killed before the journals are
// written leaves temporaries alone, which the next run removes: the
// previous results stand. A run killed after leaves a journal, which the
// next run in any of those folders finishes before anything else: the new
// set then stands whole. A journal whose files are partly gone (a cleaner
// removed a temporary before the set was committed) is rolled back.
#pragma once

#include <string>
#include <vector>

#include "common/messages.h"

namespace parentage {

// One file of a set: where it was written, where it goes, and its inode.
struct JournalEntry {
    std::string temporary, final_path; // absolute
    unsigned long long device = 0, inode = 0;
};

// Writes the journals of `entries` (one per folder, each listing them all);
// returns their paths. Throws Error, leaving no journal, when one cannot be
// written.
std::vector<std::string> write_journals(const std::vector<JournalEntry>& entries);

// Removes the journals once every file is in place.
void remove_journals(const std::vector<std::string>& journals);

// Whether `name` (a file name, no folder) is a journal.
bool journal_name(const std::string& name);

// What a journal holds, or an empty list of entries when it cannot be read.
struct Journal {
    std::vector<std::string> journals; // every journal of the set
    std::vector<JournalEntry> entries;
};
Journal read_journal(const std::string& path);

// Finishes the replacement a journal records, or rolls it back when a file
// of it is lost before any was put in place, and removes its journals; says
// what it did through `messages`. The caller holds the locks of every
// folder of the journal.
void finish_journal(const std::string& path, const Journal& j, Messages& messages);

// The test hook of the rename step: with PARENTAGE_TEST_STOP_AT_RENAME=K in
// the environment, the process stops itself (SIGSTOP) once K files of a set
// are in place (0: the journals written, none renamed yet), so that a test
// can kill it there.
void stop_point(int renamed);

} // namespace parentage
