#include "output/assignments_file.h"

#include <algorithm>

#include "common/parallel.h"
#include "output/assignment_rows.h"
#include "output/text.h"

namespace parentage {

AssignmentSummary write_assignments(std::ostream* os, const LineContext& ctx,
                                    const std::vector<Assignment>& assignments, int threads) {
    AssignmentSummary b;
    for (const Assignment& a : assignments) {
        const Decision& pair = a.pair_decision;
        if (pair.made())
            ++b.histogram[std::min<std::size_t>(
                19, static_cast<std::size_t>(std::max(0.0, pair.p) * 20))];
        if (a.mother >= 0 || a.father >= 0) ++b.assigned;
        if (a.mother >= 0 || a.father >= 0) {
            if (a.level == Confidence::strict) ++b.strict_count;
            if (a.level == Confidence::relaxed) ++b.relaxed_count;
        }
        if (a.mother >= 0) ++b.mothers[a.mother_level == Confidence::strict ? 1 : 0];
        if (a.father >= 0) ++b.fathers[a.father_level == Confidence::strict ? 1 : 0];
    }
    if (os != nullptr) *os << assignments_header;
    // Blocks of rows formatted side by side, a window of them at a time,
    // written in order.
    constexpr std::size_t block = 4096;
    const std::size_t window = 4 * static_cast<std::size_t>(std::max(1, threads));
    std::vector<Text> texts(window);
    for (std::size_t begin = 0; begin < assignments.size(); begin += block * window) {
        const std::size_t blocks =
            std::min(window, (assignments.size() - begin + block - 1) / block);
        for_blocks(static_cast<long long>(blocks), threads, 1, [&](long long d, long long f) {
            for (long long k = d; k < f; ++k) {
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
            for (std::size_t d = 0; d < t.size() && b.lines < AssignmentSummary::kept_lines;) {
                const std::string_view rest(t.data() + d, t.size() - d);
                const std::size_t e = rest.find('\n');
                b.first_rows.append(rest.substr(0, e + 1));
                ++b.lines;
                d += e + 1;
            }
        }
    }
    return b;
}

void write_pedigree(std::ostream& os, const LineContext& ctx,
                    const std::vector<PedigreeRow>& rows) {
    const auto name = [&](int x) -> const std::string& {
        static const std::string na = "NA";
        return x < 0 ? na : ctx.pop[static_cast<std::size_t>(x)].id;
    };
    std::string t = "id\tdam\tsire\n";
    for (const PedigreeRow& r : rows) {
        t += name(r.id);
        t += '\t';
        t += name(r.dam);
        t += '\t';
        t += name(r.sire);
        t += '\n';
        if (t.size() >= (std::size_t{1} << 20)) {
            os << t;
            t.clear();
        }
    }
    os << t;
}

} // namespace parentage
