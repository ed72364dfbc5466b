// Result files: the registry of every file a run may write, the checks on
// their names, the lock on the folders that hold them, and the writer that
// replaces a previous run's files only by complete results.
//
// Each file is written to a temporary beside its final path; once every one
// was written and closed without error they are all renamed into place. On a
// failure, or on SIGINT, SIGTERM and the like, the temporaries are removed
// and the previous files stay exactly as they were. A temporary left by a
// run killed outright (SIGKILL, a machine crash) is named
// NAME.parentage-tmp-PID and is removed by the next run in that folder. A
// result path that is a device or a pipe (/dev/null, /dev/stdout) is written
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <parentage/settings.h>

#include "common/messages.h"

namespace parentage {

// One result file of the registry.
struct ResultFile {
    const char* key;             // its param.txt keyword
    const char* default_text;    // its default name ("" for an opt-in file)
    std::string Settings::*name; // the setting that holds its name
    bool optional_file;          // written only when a name is given
    // How the shards' files of it are merged: put end to end in block
    // order, keeping one header line when `header_line`; or, when
    // `whole_table` (a table of the whole population, which every shard
    // writes whole), one copy, the shards' copies having to be the same.
    bool header_line = false;
    bool whole_table = false;
    // Whether the shards write it (or write what the merge makes it from).
    // The merge writes its own log; the levels are a whole run's, which the
    // shards read.
    bool merged = true;
    // When not null, written only when this also holds (an optional file
    // that has a default name).
    bool (*when)(const Settings&) = nullptr;
    // Whether a run of these settings writes it, and under which name.
    bool written(const Settings& s) const {
        return (!optional_file || !(s.*name).empty()) && (when == nullptr || when(s));
    }
    const std::string& name_in(const Settings& s) const { return s.*name; }
};

// Every result file, in the order they are opened, checked and named in
// messages. A new result file is one entry here (and its position in
// `ResultSlot`).
std::span<const ResultFile> registry();

// Positions in the registry of the files the searches write.
enum class ResultSlot : std::size_t {
    pair,
    without,
    mother,
    father,
    loci,
    assignments,
    report,
    thresholds,
    pedigree,
    log,
    levels,
    decisions
};

// A file a run reads, and what it is in the messages ("input table").
struct InputFile {
    std::string name;
    std::string what;
};

// The files a run of these settings reads: the input table, or the
// genotype files and the life-history table (the parameter file aside).
std::vector<InputFile> input_files(const Settings& settings);

// A result file must be neither the parameter file, nor a file the run
// reads (`read_count`), nor another result file: it would overwrite what the user
// gave, or mix two results in one file; nor, in a shard, its completion
// mark. Throws `Error`.
void check_names(const Settings& settings, const std::vector<InputFile>& inputs);

// Names every result file of a run of these settings, before anything is
// opened: with `out`, PREFIX.NAME for each name without a folder of its own
// (and the log PREFIX.log unless `log` names it); the levels file beside
// the thresholds when the run simulates or reads a simulation's levels. In
// a shard (the setting `shard`), each file X.ext is then named X.K.ext
// (shard.h), but for the four files of the searches whose keywords are in
// `fixed_names` (the names the command line gave are used as they are);
// the thresholds and the levels, which a shard reads, keep their names, and
// with a report or a pedigree the shard writes its decisions beside its
// pair file. A value of `shard` that is not K/N stops the run.
void name_result_files(Settings& settings, const std::vector<std::string>& fixed_names);

// PREFIX.NAME: `name` after the prefix `out` (a prefix ending with / is a
// folder); a name with a folder of its own, or no prefix, leaves it as it is.
std::string with_prefix(const std::string& out, const std::string& name);

// Whether a run of these settings takes its confidence levels from the
// levels file `parentage simulate` wrote (a shard that asks for them)
// rather than simulating.
bool reads_levels(const Settings& settings);

// From now on a signal that ends the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGXCPU, SIGXFSZ) first removes the temporaries of
// every run writing its results, and waits while a run puts its files in
// place. For a program that lets signals end it (the command line); a
// program that handles them itself does not call it.
void remove_temporaries_on_signals();

// Whether two names lead to one file (the same path, or links to one file).
bool same_file(const std::string& a, const std::string& b);

// Whether `name` is an existing device, pipe or socket (/dev/null,
// /dev/stdout), which a run writes in place rather than through a
// temporary.
bool written_directly(const std::string& name);

// The name under which a file of this run is written before it is renamed
// into place: a later run in that folder removes it if this one is killed.
std::string temporary_name(const std::string& name);

// The exclusive lock of this run on every folder where it writes result
// files, held for the life of the object. Taking it also removes the
// temporaries that killed runs left in those folders. Another run holding
// one of the locks stops this one (`Error`) before anything is touched.
// The shards of a run (`shared`) write files of their own: they share the
// lock with one another, not with a run that takes it whole, and leave
// the temporaries to such a run.
class FolderLock {
  public:
    FolderLock(const Settings& settings, Messages& messages, bool shared = false);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    std::vector<int> fds_;
};

// The result files of this run (those of the registry it writes), opened
// when it is made. `close_all` puts them all in place; without it (an exception,
// an early return) the destructor removes the temporaries and leaves the
// previous files as they were.
class ResultFiles {
  public:
    // With `digests`, the SHA-256 digest of every file is computed from the
    // bytes written (for a shard's completion mark).
    explicit ResultFiles(const Settings& settings, bool digests = false);
    // Files of the caller's own, not of the registry (convert's table),
    // each written and put in place as a run's are; stream(i) for file i.
    explicit ResultFiles(const std::vector<std::string>& names);
    std::ostream& stream(std::size_t i) { return stream(static_cast<ResultSlot>(i)); }
    ~ResultFiles();
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;

    std::ostream& stream(ResultSlot s);
    std::ostream& pair() { return stream(ResultSlot::pair); }
    std::ostream& without() { return stream(ResultSlot::without); }
    std::ostream& mother() { return stream(ResultSlot::mother); }
    std::ostream& father() { return stream(ResultSlot::father); }

    // Flushes and closes every file; if all were written without error,
    // renames the temporaries into place, else removes them all and throws
    // `Error` naming the first file that failed and why.
    void close_all();

    // After close_all, with `digests`: the size and digest of the file of
    // each registry position (empty for the files not written or written
    // directly to a device).
    struct Written {
        std::uintmax_t size = 0;
        std::string digest;
    };
    std::vector<Written> written() const;

    struct OpenFile; // one open file (outputs.cpp)

  private:
    void abandon() noexcept;
    std::vector<std::unique_ptr<OpenFile>> files_; // by registry position; null when not written
    bool finished_ = false;
};

} // namespace parentage
