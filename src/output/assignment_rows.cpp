#include "output/assignment_rows.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "kernels/relationship.h"

namespace parentage {

namespace {

constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

void write_real(Text& t, double v) {
    char b[40];
    const char* s = nullptr;
    if (std::isnan(v))
        s = "NA";
    else if (std::isinf(v))
        s = v > 0 ? "Inf" : "-Inf";
    if (s != nullptr) {
        t += s;
        return;
    }
    if (v == 0.0) v = 0.0; // no "-0"
    const auto end = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr;
    t += std::string_view(b, static_cast<std::size_t>(end - b));
}

void write_integer(Text& t, long long v) {
    char b[24];
    const auto end = std::to_chars(b, b + sizeof b, v).ptr;
    t += std::string_view(b, static_cast<std::size_t>(end - b));
}

void name(const LineContext& ctx, Text& t, int x) {
    if (x < 0)
        t += "NA";
    else
        t += ctx.pop[static_cast<std::size_t>(x)].id;
}

// Whether the declared parent `declared` (an identifier, "NA" when none)
// agrees with the assigned one: yes, no, or NA when nothing is declared, the
// declared parent is not in the table, or none is assigned.
const char* agreement(const LineContext& ctx, int column, const std::string& declared,
                      int assigned) {
    if (column == 0 || assigned < 0) return "NA";
    const int d = ctx.declared_parent(declared);
    if (d == ctx.n) return "NA";
    return d == assigned ? "yes" : "no";
}

} // namespace

const char* const assignments_header =
    "offspring\tmother\tfather\tpair_prob\tmother_prob\tfather_prob\tmother_llr\tfather_llr\t"
    "confidence\texpected_fdr\tmother_relation\tfather_relation\tmother_trio_llr\t"
    "father_trio_llr\tmothers_dated\tfathers_dated\tpairs_dated\tmothers_compatible\t"
    "fathers_compatible\t"
    "pairs_compatible\tmother_mismatches\tfather_mismatches\tpair_mismatches\tsecond_pair_prob\t"
    "pair_ratio\tbest_mother\tbest_father\tdeclared_mother_agrees\tdeclared_father_agrees\t"
    "unknown_sex\n";

void assignment_row(const LineContext& ctx, const OffspringResult& r, const Assignment& a,
                    Text& t) {
    const Individual& o = ctx.pop[static_cast<std::size_t>(r.i)];
    const auto tab = [&] { t += '\t'; };
    t += o.id;
    tab();
    name(ctx, t, a.mother);
    tab();
    name(ctx, t, a.father);
    tab();
    write_real(t, a.has_pair ? a.p_pair : nan_);
    tab();
    write_real(t, r.best_mother.x >= 0 ? r.best_mother.p : nan_);
    tab();
    write_real(t, r.best_father.x >= 0 ? r.best_father.p : nan_);
    tab();
    write_real(t, a.mother_llr);
    tab();
    write_real(t, a.father_llr);
    tab();
    const bool assigned = a.mother >= 0 || a.father >= 0;
    const bool simulated = ctx.thresholds.strict.defined || ctx.thresholds.relaxed.defined;
    if (!assigned || !simulated) {
        t += "NA\tNA";
    } else {
        t += a.level == Confidence::strict    ? "strict"
             : a.level == Confidence::relaxed ? "relaxed"
                                              : "none";
        tab();
        write_real(t, a.level == Confidence::strict    ? ctx.thresholds.strict.fdr
                      : a.level == Confidence::relaxed ? ctx.thresholds.relaxed.fdr
                                                       : nan_);
    }
    tab();
    t += a.mother >= 0 ? relationship_name(a.mother_relation) : "NA";
    tab();
    t += a.father >= 0 ? relationship_name(a.father_relation) : "NA";
    tab();
    write_real(t, a.mother_trio);
    tab();
    write_real(t, a.father_trio);
    tab();
    write_integer(t, r.n_mothers);
    tab();
    write_integer(t, r.n_fathers);
    tab();
    write_integer(t, r.dated_pairs);
    tab();
    write_integer(t, r.compatible_mothers);
    tab();
    write_integer(t, r.compatible_fathers);
    tab();
    write_integer(t, r.compatible_pairs);
    tab();
    if (a.has_pair) {
        write_integer(t, a.e1m);
        tab();
        write_integer(t, a.e1f);
        tab();
        write_integer(t, a.e2);
    } else {
        if (a.mother >= 0)
            write_integer(t, r.best_mother.e);
        else
            t += "NA";
        tab();
        if (a.father >= 0)
            write_integer(t, r.best_father.e);
        else
            t += "NA";
        t += "\tNA";
    }
    tab();
    write_real(t, a.p_second);
    tab();
    write_real(t, !a.has_pair || std::isnan(a.p_second) ? nan_
                  : a.p_second == 0.0                   ? (a.p_pair > 0 ? HUGE_VAL : nan_)
                                                        : a.p_pair / a.p_second);
    tab();
    name(ctx, t, r.best_mother.x >= 0 && r.best_mother.x != a.mother ? r.best_mother.x : -1);
    tab();
    name(ctx, t, r.best_father.x >= 0 && r.best_father.x != a.father ? r.best_father.x : -1);
    tab();
    t += agreement(ctx, ctx.settings.mother_column, o.mother, a.mother);
    tab();
    t += agreement(ctx, ctx.settings.father_column, o.father, a.father);
    tab();
    const bool im = a.mother >= ctx.nb01, ip = a.father >= ctx.nb01;
    t += im && ip ? "both" : im ? "mother" : ip ? "father" : "none";
    t += '\n';
}

} // namespace parentage
