#include "output/thresholds_table.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <sstream>

namespace parentage {

namespace {
void write_real(std::ostream& os, double v) {
    if (std::isnan(v)) {
        os << "NA";
        return;
    }
    if (std::isinf(v)) {
        os << (v > 0 ? "Inf" : "-Inf");
        return;
    }
    char b[40];
    const auto end = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr;
    os.write(b, end - b);
}
} // namespace

void write_thresholds(std::ostream& os, const Simulation& s) {
    os << "prob_threshold\tllr_threshold\tassigned\tfalse\tassignment_rate\tfalse_rate\t"
          "true_rate\tlevel\n";
    const Levels& n = s.chosen_levels;
    const double total = static_cast<double>(s.simulated_count);
    for (const SimulatedThreshold& x : s.grid) {
        write_real(os, x.p);
        os << '\t';
        write_real(os, x.llr);
        os << '\t' << x.assigned << '\t' << x.false_count << '\t';
        write_real(os, total > 0 ? static_cast<double>(x.assigned) / total : NAN);
        os << '\t';
        write_real(os, x.assigned > 0
                           ? static_cast<double>(x.false_count) / static_cast<double>(x.assigned)
                           : NAN);
        os << '\t';
        write_real(os, total > 0 ? static_cast<double>(x.assigned - x.false_count) / total : NAN);
        os << '\t';
        const bool st = n.strict.defined && n.strict.p == x.p && n.strict.llr == x.llr;
        const bool re = n.relaxed.defined && n.relaxed.p == x.p && n.relaxed.llr == x.llr;
        os << (st && re ? "strict,relaxed" : st ? "strict" : re ? "relaxed" : "NA") << '\n';
    }
}

std::string levels_message(const Simulation& s) {
    std::ostringstream os;
    const auto say = [&](const char* name, const Level& n, const char* cap) {
        os << name << ": ";
        if (!n.defined) {
            os << "none keeps false assignments at most " << cap;
            return;
        }
        os << "pair or parent probability >= ";
        write_real(os, n.p);
        os << " and relationship check >= ";
        write_real(os, n.llr);
        os << " (";
        write_real(os, 100 * n.fdr);
        os << "% false)";
    };
    os << "Simulated " << s.simulated_count << " offspring; ";
    say("strict level", s.chosen_levels.strict, "1%");
    os << "; ";
    say("relaxed level", s.chosen_levels.relaxed, "5%");
    os << "\n";
    return os.str();
}

} // namespace parentage
