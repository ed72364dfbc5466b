/*
 * Turns a Simulation into a tab-separated table, one row for each threshold pair of the mother,
 * father and pair grids, and into a short text naming the strict and relaxed levels. Both go
 * through the roles in the same order and use the role's number as index into the levels and
 * grids, so the values of Role must match the order of those arrays. Real numbers in both pass
 * through write_real and are rounded alike.
 */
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
    // to_chars adds no terminating null, so the length is taken from its end pointer.
    os.write(b, end - b);
}

const char* role_name(Role role) {
    return role == Role::mother ? "mother" : role == Role::father ? "father" : "pair";
}

constexpr Role roles[] = {Role::mother, Role::father, Role::pair};

} // namespace

void write_thresholds(std::ostream& os, const Simulation& s) {
    os << "decision\tprob_threshold\tllr_threshold\tassigned\tfalse\tassignment_rate\t"
          "false_rate\ttrue_rate\tlevel\n";
    const double total = static_cast<double>(s.simulated_count);
    for (const Role role : roles) {
        const Levels& n = s.levels[static_cast<std::size_t>(role)];
        for (const SimulatedThreshold& x : s.grids[static_cast<std::size_t>(role)]) {
            os << role_name(role) << '\t';
            write_real(os, x.p);
            os << '\t';
            write_real(os, x.llr);
            os << '\t' << x.assigned << '\t' << x.false_count << '\t';
            // The assignment and true rates divide by the offspring simulated, the false rate by
            // the decisions made. With 1000 simulated, 800 assigned and 40 false, the row reads
            // 0.8, 0.05 and 0.76. A zero divisor gives NA.
            write_real(os, total > 0 ? static_cast<double>(x.assigned) / total : NAN);
            os << '\t';
            write_real(os, x.assigned > 0 ? static_cast<double>(x.false_count) /
                                                static_cast<double>(x.assigned)
                                          : NAN);
            os << '\t';
            write_real(os,
                       total > 0 ? static_cast<double>(x.assigned - x.false_count) / total : NAN);
            os << '\t';
            // Levels are matched to rows by exact equality, so a level must hold the very doubles
            // of its grid row; one recomputed with a different last bit would mark no row.
            const bool st = n.strict.defined && n.strict.p == x.p && n.strict.llr == x.llr;
            const bool re = n.relaxed.defined && n.relaxed.p == x.p && n.relaxed.llr == x.llr;
            os << (st && re ? "strict,relaxed" : st ? "strict" : re ? "relaxed" : "NA") << '\n';
        }
    }
}

std::string levels_message(const Simulation& s) {
    std::ostringstream os;
    // The cap is only text for the message and selects nothing here, so it has to agree with the
    // limit the levels were chosen by.
    const auto say = [&](const char* name, const Level& n, const char* cap) {
        os << name << ": ";
        if (!n.defined) {
            os << "none keeps false decisions at most " << cap;
            return;
        }
        os << "probability >= ";
        write_real(os, n.p);
        os << " and relationship check >= ";
        write_real(os, n.llr);
        os << " (";
        write_real(os, 100 * n.fdr);
        os << "% false)";
    };
    os << "Simulated " << s.simulated_count << " offspring, their mother in the table for ";
    write_real(os, 100 * s.mother_share);
    os << "% and their father for ";
    write_real(os, 100 * s.father_share);
    os << "% as estimated from " << s.estimated_on << " offspring of the table\n";
    for (const Role role : roles) {
        const Levels& n = s.levels[static_cast<std::size_t>(role)];
        os << "  " << role_name(role) << " decisions: ";
        say("strict level", n.strict, "1%");
        os << "; ";
        say("relaxed level", n.relaxed, "5%");
        os << "\n";
    }
    return os.str();
}

} // namespace parentage
