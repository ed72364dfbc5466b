/*
 * Writes the assignments and pedigree files and gathers the counts the report shows.
 * write_assignments first reduces each assignment to a DecidedOffspring and counts it, then
 * formats rows in parallel into a window of buffers and writes those out one after another on the
 * calling thread. The same text feeds the first rows kept in the summary, so these match the file.
 * Left-out individuals get rows at the end but do not enter the counts.
 */
#include "output/assignments_file.h"

#include <algorithm>

#include "common/parallel.h"
#include "output/assignment_rows.h"
#include "output/text.h"

namespace parentage {

// The two flags tell parent_links whether the input has a column of declared mothers and of
// declared fathers; column 0 means there is none.
DecidedOffspring decided_offspring(const LineContext& ctx, const Assignment& a) {
    DecidedOffspring d;
    d.links = parent_links(a, ctx.pop, ctx.n, ctx.lookup, ctx.settings.mother_column != 0,
                           ctx.settings.father_column != 0);
    d.level = a.level;
    d.pair_made = a.pair_decision.made();
    d.pair_p = a.pair_decision.p;
    return d;
}

void count_assignment(AssignmentSummary& b, const DecidedOffspring& d) {
    ++b.decided;
    // A probability of 0.52 gives 10.4 and goes in bin 10; 1 gives 20 and is held to bin 19. With
    // 0.0 as the first argument, std::max turns a NaN into 0, so the cast never sees one.
    if (d.pair_made)
        ++b.histogram[std::min<std::size_t>(
            19, static_cast<std::size_t>(std::max(0.0, d.pair_p) * 20))];
    const ParentLinks& l = d.links;
    // An offspring with a parent but no level counts as assigned only, so the strict and relaxed
    // counts need not add up to `assigned`.
    if (l.mother >= 0 || l.father >= 0) {
        ++b.assigned;
        if (d.level == Confidence::strict) ++b.strict_count;
        if (d.level == Confidence::relaxed) ++b.relaxed_count;
    }
    // Slot 0 takes every level other than strict.
    if (l.mother >= 0) ++b.mothers[l.mother_level == Confidence::strict ? 1 : 0];
    if (l.father >= 0) ++b.fathers[l.father_level == Confidence::strict ? 1 : 0];
}

void keep_first_rows(AssignmentSummary& b, std::string_view text) {
    for (std::size_t d = 0; d < text.size() && b.lines < AssignmentSummary::kept_lines;) {
        const std::string_view rest = text.substr(d);
        // When no newline is left, find gives npos and the minimum takes the rest of the text as
        // the last row.
        const std::size_t e = std::min(rest.find('\n'), rest.size() - 1);
        b.first_rows.append(rest.substr(0, e + 1));
        ++b.lines;
        d += e + 1;
    }
}

AssignmentSummary write_assignments(std::ostream* os, const LineContext& ctx,
                                    const std::vector<Assignment>& assignments, int threads,
                                    const std::vector<DroppedIndividual>& dropped) {
    AssignmentSummary b;
    for (const Assignment& a : assignments) count_assignment(b, decided_offspring(ctx, a));
    if (os != nullptr) *os << assignments_header;
    // Blocks of rows formatted side by side, a window of them at a time,
    // written in order.
    constexpr std::size_t block = 4096;
    // The window bounds the memory used: with 8 threads, 32 buffers of up to 4096 rows are held at
    // once.
    const std::size_t window = 4 * static_cast<std::size_t>(std::max(1, threads));
    std::vector<Text> texts(window);
    for (std::size_t begin = 0; begin < assignments.size(); begin += block * window) {
        // Rounded up to take in a partial last block: 10000 rows on one thread make 3 blocks, the
        // third with 1808 rows.
        const std::size_t blocks =
            std::min(window, (assignments.size() - begin + block - 1) / block);
        for_blocks(static_cast<long long>(blocks), threads, 1, [&](long long d, long long f) {
            for (long long k = d; k < f; ++k) {
                // Each block has its own buffer, so threads given separate ranges share no output.
                Text& t = texts[static_cast<std::size_t>(k)];
                t.clear();
                const std::size_t from = begin + static_cast<std::size_t>(k) * block;
                const std::size_t to = std::min(assignments.size(), from + block);
                for (std::size_t x = from; x < to; ++x) assignment_row(ctx, assignments[x], t);
            }
        });
        for (std::size_t k = 0; k < blocks; ++k) {
            const Text& t = texts[k];
            if (os != nullptr) os->write(t.data(), static_cast<std::streamsize>(t.size()));
            // Done even when `os` is null, which is why the rows are formatted in that case too.
            keep_first_rows(b, std::string_view(t.data(), t.size()));
        }
    }
    for (const DroppedIndividual& d : dropped) {
        const std::string row = dropped_row(d, ctx.settings.max_missing);
        if (os != nullptr) *os << row;
        keep_first_rows(b, row);
    }
    return b;
}

void write_pedigree(std::ostream& os, const std::vector<PedigreeRow>& rows,
                    const std::function<const std::string&(int)>& name,
                    const std::vector<DroppedIndividual>& dropped) {
    static const std::string na = "NA";
    // The return type is spelled out so that the identifier comes back by reference; without it
    // the lambda would return a copy.
    const auto of = [&](int x) -> const std::string& { return x < 0 ? na : name(x); };
    std::string t = "id\tdam\tsire\n";
    for (const PedigreeRow& r : rows) {
        t += of(r.id);
        t += '\t';
        t += of(r.dam);
        t += '\t';
        t += of(r.sire);
        t += '\n';
        // Text goes out in pieces of about 1 MiB, which keeps the buffer small for a large
        // population.
        if (t.size() >= (std::size_t{1} << 20)) {
            os << t;
            t.clear();
        }
    }
    for (const DroppedIndividual& d : dropped) t += d.id + "\tNA\tNA\n";
    os << t;
}

} // namespace parentage
