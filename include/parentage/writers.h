// The result files of a run kept in memory, byte for byte those a run
// writes: each to a stream, or all of them at once into a folder.
#pragma once

#include <iosfwd>
#include <string>

#include <parentage/messages.h>
#include <parentage/run.h>

namespace parentage {

// The four files of the searches (pair, without, mother, father), then the
// assignments, the marker summary, the rates by threshold, the report and
// the pedigree.
void write_pair_file(std::ostream& os, const Results& results);
void write_without_file(std::ostream& os, const Results& results);
void write_mother_file(std::ostream& os, const Results& results);
void write_father_file(std::ostream& os, const Results& results);
void write_assignments_file(std::ostream& os, const Results& results);
void write_loci_file(std::ostream& os, const Results& results);
void write_thresholds_file(std::ostream& os, const Results& results);
void write_report(std::ostream& os, const Results& results);
void write_pedigree_file(std::ostream& os, const Results& results);

// Every file the run's settings name, under those names taken in `folder`
// (empty: the working folder), replacing the previous ones together once
// all are complete, as a run does. Throws Error.
void write_result_files(const Results& results, const std::string& folder, MessageSink& sink);

} // namespace parentage
