// The result files of a run kept in memory: the lines are made by the same
// formatter the search runs on its threads, so every byte is the one a run
// writes.
#include <parentage/writers.h>

#include <filesystem>
#include <ostream>

#include <parentage/error.h>

#include "common/messages.h"
#include "common/parallel.h"
#include "output/assignment_rows.h"
#include "output/assignments_file.h"
#include "output/loci_table.h"
#include "output/report_html.h"
#include "output/result_files.h"
#include "output/result_lines.h"
#include "output/run_log.h"
#include "output/thresholds_table.h"
#include "output/written_forms.h"
#include "population/population.h"

namespace parentage {

namespace {

// What the lines read besides the results, for the population of `results`.
class Lines {
  public:
    // Members are initialised in the order of their declarations, not of this list: n_ comes first
    // because the others use it, and lines_ last because it takes lookup_ and forms_. Moving a
    // declaration would hand over members not yet built. With counts of 5, 3 and 2, n_ is 10 and
    // the sum of the first two, passed beside it, is 8.
    explicit Lines(const Results& r)
        : n_(r.counts[0] + r.counts[1] + r.counts[2]), lookup_(r.population, n_),
          forms_(r.settings, r.population, n_, thread_count(r.settings.threads)),
          lines_{r.settings,
                 r.population,
                 n_,
                 r.counts[0] + r.counts[1],
                 r.settings.likelihoods != 0,
                 lookup_,
                 forms_,
                 r.simulated} {}
    // The reference points into this object, so the Lines must outlive its use.
    const LineContext& context() const { return lines_; }
    const IdLookup& lookup() const { return lookup_; }
    int n() const { return n_; }

  private:
    int n_;
    IdLookup lookup_;
    WrittenForms forms_;
    LineContext lines_;
};

// Calls f(buffer) after each offspring's lines are in `buffer` (cleared
// before each).
template <typename F> void each_offspring(const Results& results, const Lines& lines, F f) {
    // One buffer serves all the offspring, so f has to write out or copy what it needs before it
    // returns.
    OutputBuffer buffer;
    for (const OffspringResult& r : results.offspring) {
        buffer.clear();
        format_result(lines.context(), r, buffer);
        f(buffer);
    }
}

void write_text(std::ostream& os, const Text& t) {
    // Text keeps no terminating null, and its storage can be larger than what was written, so the
    // size must be given.
    os.write(t.data(), static_cast<std::streamsize>(t.size()));
}

// Writes one of the four texts format_result makes for an offspring: 0 pair, 1 without, 2 mother,
// 3 father. Each call formats the whole search again, so writing the four files through here costs
// four passes, where write_result_files needs one.
void write_search_file(std::ostream& os, const Results& results, std::size_t file) {
    each_offspring(results, Lines(results),
                   [&](const OutputBuffer& b) { write_text(os, b.files[file]); });
}

// What the report sums up of the search.
SearchSummary summary_of(const Results& results, const Lines& lines) {
    SearchSummary s;
    s.pairs = results.summary.pairs;
    s.with_candidate = results.summary.with_candidate;
    s.with_pair = results.summary.with_pair;
    // Without assignments the counts of decisions keep their initial values, and the pass over the
    // assignments is spared.
    if (results.assignments.empty()) return s;
    // No stream is given: the call is made for the counts it returns.
    s.assignments = write_assignments(nullptr, lines.context(), results.assignments,
                                      thread_count(results.settings.threads), results.dropped);
    // Set after the call above, which replaces the whole of s.assignments.
    s.assignments.loops_dropped = results.loops_dropped;
    return s;
}

void pedigree_to(std::ostream& os, const Results& results, const Lines& lines) {
    const Settings& settings = results.settings;
    std::vector<ParentLinks> links;
    // The links are gathered for all assignments first, because pedigree_rows takes them as a
    // whole.
    for (const Assignment& a : results.assignments)
        links.push_back(parent_links(a, results.population, lines.n(), lines.lookup(),
                                     settings.mother_column != 0, settings.father_column != 0));
    write_pedigree(
        os,
        pedigree_rows(
            links, settings.pedigree_level == "relaxed" ? Confidence::relaxed : Confidence::strict,
            lines.n()),
        [&](int x) -> const std::string& {
            // The return type is spelled out so that the id is passed by reference; a deduced type
            // would copy the string at each call. x indexes the population without a range check.
            return results.population[static_cast<std::size_t>(x)].id;
        },
        results.dropped);
}

void report_to(std::ostream& os, const Results& results, const Lines& lines) {
    const SearchSummary s = summary_of(results, lines);
    ReportContents r;
    r.settings = results.settings;
    std::copy(results.counts, results.counts + 3, r.nb);
    r.pairs = s.pairs;
    r.with_candidate = s.with_candidate;
    r.with_pair = s.with_pair;
    r.assignments = s.assignments;
    // The markers, the simulation and the dropped list are pointers into results, not copies, so
    // results must stay alive until the report is written. A null pointer tells the report that no
    // loci file was named or that nothing was simulated.
    r.markers = results.settings.loci_file.empty() ? nullptr : &results.loci;
    r.sim = results.simulated ? &results.simulation : nullptr;
    r.dropped = &results.dropped;
    r.messages = results.messages;
    r.date = results.started;
    write_html_report(os, r);
}

} // namespace

void write_pair_file(std::ostream& os, const Results& results) {
    write_search_file(os, results, 0);
}
void write_without_file(std::ostream& os, const Results& results) {
    write_search_file(os, results, 1);
}
void write_mother_file(std::ostream& os, const Results& results) {
    write_search_file(os, results, 2);
}
void write_father_file(std::ostream& os, const Results& results) {
    write_search_file(os, results, 3);
}

void write_assignments_file(std::ostream& os, const Results& results) {
    // The temporary Lines lives until the end of this full expression, so its context stays valid
    // throughout the call. Keeping the context in a reference on a line of its own would leave it
    // dangling.
    write_assignments(&os, Lines(results).context(), results.assignments,
                      thread_count(results.settings.threads), results.dropped);
}

void write_loci_file(std::ostream& os, const Results& results) {
    write_loci(os, results.loci);
}

void write_thresholds_file(std::ostream& os, const Results& results) {
    write_thresholds(os, results.simulation);
}

void write_report(std::ostream& os, const Results& results) {
    report_to(os, results, Lines(results));
}

void write_pedigree_file(std::ostream& os, const Results& results) {
    pedigree_to(os, results, Lines(results));
}

void write_result_files(const Results& results, const std::string& folder, MessageSink& sink) {
    Messages messages(sink);
    // A copy, because the file names are changed below while results stays as the caller gave it.
    Settings settings = results.settings;
    // The files of these results, named as a run names them (but for a
    // block's: written under the names given), without the files a run
    // reads back from another (the levels, the decisions).
    settings.shard.clear();
    name_result_files(settings, {});
    settings.levels_file.clear();
    if (!folder.empty())
        for (const ResultFile& f : registry()) {
            std::string& name = settings.*f.name;
            // With the folder "out", "a.txt" becomes "out/a.txt" and "/tmp/a.txt" stays as it is.
            // The test for an empty name is needed: an empty path counts as relative, so a file
            // not asked for would get the name "out/".
            if (!name.empty() && std::filesystem::path(name).is_relative())
                name = (std::filesystem::path(folder) / name).string();
        }
    // Taken once the names are final and before the files are opened. Being declared before files,
    // it is also destroyed after them.
    const FolderLock lock(settings, messages);
    ResultFiles files(settings);
    if (!settings.simulation_only) {
        // Built once and shared by the search files, the assignments, the report and the pedigree,
        // since it sets up the lookup and the written forms for the whole population.
        const Lines lines(results);
        // The order must be that of the texts in OutputBuffer::files, as the index f below pairs
        // them.
        std::ostream* streams[4] = {&files.pair(), &files.without(), &files.mother(),
                                    &files.father()};
        each_offspring(results, lines, [&](const OutputBuffer& b) {
            for (std::size_t f = 0; f < 4; ++f) write_text(*streams[f], b.files[f]);
        });
        // Only the pedigree asks for at least one assignment; the assignments file is written
        // whenever likelihoods are on, even from an empty list.
        const bool decided = settings.likelihoods != 0 && !results.assignments.empty();
        if (!settings.assignments_file.empty() && settings.likelihoods != 0)
            write_assignments(&files.stream(ResultSlot::assignments), lines.context(),
                              results.assignments, thread_count(settings.threads), results.dropped);
        if (!settings.loci_file.empty()) write_loci(files.stream(ResultSlot::loci), results.loci);
        if (!settings.report_file.empty())
            report_to(files.stream(ResultSlot::report), results, lines);
        if (!settings.pedigree_file.empty() && decided)
            pedigree_to(files.stream(ResultSlot::pedigree), results, lines);
    }
    // Stands outside the block above because a run of the simulation alone has thresholds to write
    // too.
    if (results.simulated && !settings.thresholds_file.empty())
        write_thresholds(files.stream(ResultSlot::thresholds), results.simulation);
    if (!settings.log_file.empty()) {
        // The command line and the summary stay empty, so write_log puts its own words for the
        // first and leaves the second out.
        LogContents l;
        l.what = "Results of a run";
        l.started = results.started;
        l.finished = local_time();
        // The local copy, so that the log shows the file names with the folder applied, as they
        // are written.
        l.settings = &settings;
        l.messages = results.messages;
        l.warnings = results.summary.warnings;
        for (const ResultFile& f : registry())
            if (f.written(settings)) l.files.push_back(f.name_in(settings));
        write_log(files.stream(ResultSlot::log), l);
    }
    // Comes after the last write, the log's included, because the files take their final names
    // only once complete.
    files.close_all();
}

} // namespace parentage
