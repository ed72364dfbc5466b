// Writing the offspring results: their lines in the four result files, the
// assignments and the console.
//
// Formatting is apart from writing so that it runs on the threads that
// score: `format_result` turns one result into text in a buffer, without the
// running pair count that starts each console line; the ResultWriter
// commits the buffers in population order, puts the running count in, and
// alone keeps it.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages.h"
#include "output/assignments_file.h"
#include "output/result_files.h"
#include "output/text.h"
#include "output/written_forms.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/score.h"

namespace parentage {

// The text of a run of offspring: the lines of each file, and the console
// pair lines without their running count. Each buffer starts a cache line
// of its own: two threads filling neighbouring buffers would otherwise
// share the line that holds one's last members and the next one's ends.
struct alignas(64) OutputBuffer : OffspringConsumer::Chunk {
    std::array<Text, 4> files; // pair, without, mother, father
    Text console;
    std::vector<std::size_t> ends; // end of each console line in `console`
    long long pair_lines = 0;
    long long with_candidate = 0; // offspring with a line in the pair, mother or father file
    long long with_pair = 0;      // offspring with a pair
    std::vector<int> pairs_per_offspring; // pair lines of each offspring, in order
    // With the assignments: the decisions of each offspring, in order.
    std::vector<Assignment> decisions;

    void clear() override;
    std::size_t bytes() const override;
    long long pairs() const override { return pair_lines; }
};

// One offspring's lines.
void format_result(const LineContext& ctx, const OffspringResult& r, OutputBuffer& t);

// What a search found, for the summary of the run and the report.
struct SearchSummary {
    long long pairs = 0;           // pair lines written
    long long with_candidate = 0;  // offspring with at least one line in a result file
    long long with_pair = 0;       // offspring with at least one pair line
    AssignmentSummary assignments; // with the assignments
};

// Pair lines past which a search is most likely run with too loose a
// max_incomp for its panel.
constexpr long long pair_warning_threshold = 1000000;

// Writes the results to the pair, without, mother and father files of
// `files` (which puts them in place when they are all complete) and the
// console lines, and keeps the decisions of every offspring for the
// assignments (written once the search is over: the loops of assignments
// are broken over all of them).
class ResultWriter : public OffspringConsumer {
  public:
    // `offspring_total`: the offspring the search goes through, for the
    // warning given once the pair lines pass pair_warning_threshold.
    ResultWriter(const SearchContext& ctx, const LineContext& lines, ResultFiles& files,
                 Messages& messages, long long offspring_total);

    std::unique_ptr<Chunk> new_chunk() const override;
    void add(const OffspringResult& r, Chunk& chunk) const override;
    void commit(const Chunk& chunk) override;
    long long pairs() const override { return total_; }

    // The closing console line.
    void finish();
    long long with_candidate() const { return with_candidate_; }
    long long with_pair() const { return with_pair_; }
    // The decisions of every offspring written, in order (with the
    // assignments).
    std::vector<Assignment>& decisions() { return decisions_; }

  private:
    const SearchContext& ctx_;
    const LineContext& lines_;
    Messages& messages_;
    std::array<std::ostream*, 4> streams_{};
    std::vector<Assignment> decisions_;
    bool console_;
    long long offspring_total_;
    long long done_ = 0; // offspring written
    bool warned_ = false;
    long long total_ = 0;
    long long with_candidate_ = 0, with_pair_ = 0;
    std::string console_text_;
};

} // namespace parentage
