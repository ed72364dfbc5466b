// Writing the offspring results: their lines in the four result files and
// on the console.
//
// Formatting is apart from writing so that it can run on the threads that
// score: `mettre_en_forme` turns one result into text in a buffer, without
// the running pair count that starts each console line; `rapport` writes
// the buffers in population order, puts the running count in, and alone
// keeps it.
#pragma once

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "output/result_files.h"
#include "search/context.h"
#include "search/score.h"

namespace parentage {

// A growing text, written through a pointer: `place(n)` gives room for n
// more characters at the end, `fin(p)` moves the end to p.
class Text {
  public:
    char* room(std::size_t n) {
        if (v_.size() - size_ < n) v_.resize(std::max(2 * v_.size(), size_ + n));
        return v_.data() + size_;
    }
    void end(char* p) { size_ = static_cast<std::size_t>(p - v_.data()); }
    void add(std::string_view s) {
        char* p = room(s.size());
        s.copy(p, s.size());
        end(p + s.size());
    }
    Text& operator+=(std::string_view s) {
        add(s);
        return *this;
    }
    Text& operator+=(char c) {
        char* p = room(1);
        *p = c;
        end(p + 1);
        return *this;
    }
    const char* data() const { return v_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

  private:
    std::vector<char> v_;
    std::size_t size_ = 0;
};

// What the report shows of the assignments: the best pairs' probabilities
// in 20 bins of 0.05 (the last holds 1), the offspring at each level, and
// the first rows of the file.
struct AssignmentSummary {
    std::array<long long, 20> histogram{};
    long long assigned = 0, strict_count = 0, relaxed_count = 0;
    long long lines = 0; // rows kept in `debut`
    std::string begin;
    static constexpr long long kept_lines = 500;
    void add(const AssignmentSummary& b);
};

// The text of a run of offspring: the lines of each file, and the console
// pair lines without their running count.
struct OutputBuffer {
    std::array<Text, 4> files; // pair, without, mother, father
    Text console;
    std::vector<std::size_t> ends; // end of each console line in `console`
    long long pairs = 0;
    long long with_candidate = 0; // offspring with a line in the pair, mother or father file
    long long with_pair = 0;      // offspring with a pair
    std::vector<int> pairs_per_offspring; // pair lines of each offspring, in order
    // With the assignments: their rows, and what the report sums up.
    Text assignments;
    AssignmentSummary summary;

    void clear();
};

void format_result(const SearchContext& ctx, const OffspringResult& r, OutputBuffer& t);

// Writes the results to the pair, without, mother and father files of
// `files` (which puts them in place when they are all complete) and the
// console lines.
// Pair lines past which a search is most likely run with too loose a
// max_incomp for its panel.
constexpr long long pair_warning_threshold = 1000000;

class ResultWriter {
  public:
    // `descendants`: the offspring the search goes through, for the warning
    // given once the pair lines pass seuil_paires. With `attributions`, the
    // assignments file is written too.
    ResultWriter(ResultFiles& files, bool console, long long offspring_total,
                 bool assignments = false);
    void write(const OutputBuffer& t);
    // The closing console line.
    void finish();
    long long total() const { return total_; }
    long long with_candidate() const { return with_candidate_; }
    long long with_pair() const { return with_pair_; }
    const AssignmentSummary& assignments() const { return summary_; }

  private:
    std::array<std::ostream*, 5> streams_{};
    AssignmentSummary summary_;
    bool console_;
    long long offspring_total_;
    long long done_ = 0; // offspring written
    bool warned_ = false;
    long long total_ = 0;
    long long with_candidate_ = 0, with_pair_ = 0;
};

} // namespace parentage
