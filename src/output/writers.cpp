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
#include "output/loci_table.h"
#include "output/report_html.h"
#include "output/result_files.h"
#include "output/result_lines.h"
#include "output/thresholds_table.h"
#include "output/written_forms.h"
#include "population/population.h"

namespace parentage {

namespace {

// Every offspring of `results` formatted, one at a time, each into
// `output`'s streams; what a report sums up, accumulated.
class Formatter {
  public:
    explicit Formatter(const Results& r)
        : results_(r), n_(r.counts[0] + r.counts[1] + r.counts[2]), lookup_(r.population, n_),
          forms_(r.settings, r.population, n_, thread_count(r.settings.threads)),
          lines_{r.settings,
                 r.population,
                 n_,
                 r.counts[0] + r.counts[1],
                 r.settings.likelihoods != 0,
                 lookup_,
                 forms_,
                 r.simulated ? r.simulation.chosen_levels : Levels{}} {}

    // Calls f(buffer) after each offspring's lines are in `buffer` (cleared
    // before each).
    template <typename F> void each(F f) const {
        OutputBuffer buffer;
        const bool assigned = !results_.assignments.empty();
        for (std::size_t k = 0; k < results_.offspring.size(); ++k) {
            buffer.clear();
            format_result(lines_, results_.offspring[k],
                          assigned ? &results_.assignments[k] : nullptr, buffer);
            f(buffer);
        }
    }

  private:
    const Results& results_;
    int n_;
    IdLookup lookup_;
    WrittenForms forms_;
    LineContext lines_;
};

void write_text(std::ostream& os, const Text& t) {
    os.write(t.data(), static_cast<std::streamsize>(t.size()));
}

void write_search_file(std::ostream& os, const Results& results, std::size_t file) {
    Formatter(results).each([&](const OutputBuffer& b) { write_text(os, b.files[file]); });
}

// What the report sums up of the search.
SearchSummary summary_of(const Results& results) {
    SearchSummary s;
    s.pairs = results.summary.pairs;
    s.with_candidate = results.summary.with_candidate;
    s.with_pair = results.summary.with_pair;
    if (results.assignments.empty()) return s;
    Formatter(results).each([&](const OutputBuffer& b) { s.assignments.add(b.summary); });
    return s;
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
    os << assignments_header;
    Formatter(results).each([&](const OutputBuffer& b) { write_text(os, b.assignments); });
}

void write_loci_file(std::ostream& os, const Results& results) {
    write_loci(os, results.loci);
}

void write_thresholds_file(std::ostream& os, const Results& results) {
    write_thresholds(os, results.simulation);
}

void write_report(std::ostream& os, const Results& results) {
    const SearchSummary s = summary_of(results);
    ReportContents r;
    r.settings = &results.settings;
    std::copy(results.counts, results.counts + 3, r.nb);
    r.search = &s;
    r.markers = results.settings.loci_file.empty() ? nullptr : &results.loci;
    r.sim = results.simulated ? &results.simulation : nullptr;
    write_html_report(os, r);
}

void write_result_files(const Results& results, const std::string& folder, MessageSink& sink) {
    Messages messages(sink);
    Settings settings = results.settings;
    if (!folder.empty())
        for (const ResultFile& f : registry()) {
            std::string& name = settings.*f.name;
            if (!name.empty() && std::filesystem::path(name).is_relative())
                name = (std::filesystem::path(folder) / name).string();
        }
    const FolderLock lock(settings, messages);
    ResultFiles files(settings);
    if (!settings.simulation_only) {
        std::ostream* streams[5] = {&files.pair(), &files.without(), &files.mother(),
                                    &files.father(), nullptr};
        if (!settings.assignments_file.empty() && settings.likelihoods != 0) {
            streams[4] = &files.stream(ResultSlot::assignments);
            *streams[4] << assignments_header;
        }
        Formatter(results).each([&](const OutputBuffer& b) {
            for (std::size_t f = 0; f < 4; ++f) write_text(*streams[f], b.files[f]);
            if (streams[4] != nullptr) write_text(*streams[4], b.assignments);
        });
        if (!settings.loci_file.empty()) write_loci(files.stream(ResultSlot::loci), results.loci);
        if (!settings.report_file.empty()) write_report(files.stream(ResultSlot::report), results);
    }
    if (results.simulated && !settings.thresholds_file.empty())
        write_thresholds(files.stream(ResultSlot::thresholds), results.simulation);
    files.close_all();
}

} // namespace parentage
