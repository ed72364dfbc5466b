/*
 * Formats results as tab-separated text, one line per offspring or left-out individual.
 * assignment_row appends to the caller's Text through small writers that turn NaN, negative
 * positions and decisions not made into NA. The header and assignment_row must agree on the column
 * order and nothing checks that they do, so a column added, moved or removed has to change in
 * both. dropped_row takes its number of columns from the header, but holds the place of the reason
 * as a number of its own.
 */
#include "output/assignment_rows.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "kernels/relationship.h"

namespace parentage {

namespace {

constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// Keeps four significant digits: 0.123456 becomes 0.1235 and 12345.6 becomes 1.235e+04. NaN and
// the infinities are spelled out first, because to_chars would write them as nan and inf.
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
    // The longest long long takes 20 characters with its sign, so the conversion always fits.
    char b[24];
    const auto end = std::to_chars(b, b + sizeof b, v).ptr;
    t += std::string_view(b, static_cast<std::size_t>(end - b));
}

// A negative position means no individual. Any other position indexes ctx.pop unchecked, so it
// must be below the population's size.
void name(const LineContext& ctx, Text& t, int x) {
    if (x < 0)
        t += "NA";
    else
        t += ctx.pop[static_cast<std::size_t>(x)].id;
}

const char* level_name(Confidence c) {
    return c == Confidence::strict ? "strict" : c == Confidence::relaxed ? "relaxed" : "none";
}

// Whether the declared parent `declared` (an identifier, "NA" when none)
// agrees with the published one: yes, no, or NA when nothing is declared,
// the declared parent is not in the table, or none is published.
const char* agreement(const LineContext& ctx, int column, const std::string& declared,
                      int published) {
    if (column == 0 || published < 0) return "NA";
    // declared_parent answers ctx.n for an identifier it cannot place. That case has to leave
    // before the comparison, or an unlisted parent would be reported as "no".
    const int d = ctx.declared_parent(declared);
    if (d == ctx.n) return "NA";
    return d == published ? "yes" : "no";
}

} // namespace

const char* const assignments_header =
    "offspring\tmother\tfather\tpair_prob\tmother_prob\tfather_prob\tmother_llr\tfather_llr\t"
    "confidence\texpected_fdr\tmother_relation\tfather_relation\tmother_trio_llr\t"
    "father_trio_llr\tmothers_dated\tfathers_dated\tpairs_dated\tmothers_compatible\t"
    "fathers_compatible\t"
    "pairs_compatible\tmother_mismatches\tfather_mismatches\tpair_mismatches\tsecond_pair_prob\t"
    "pair_ratio\tbest_mother\tbest_father\tdeclared_mother_agrees\tdeclared_father_agrees\t"
    "unknown_sex\tpair_mother\tpair_father\tmother_confidence\tfather_confidence\t"
    "pair_confidence\tmother_expected_fdr\tfather_expected_fdr\tpair_expected_fdr\tmother_lod\t"
    "father_lod\tpair_lod\tmother_delta\tfather_delta\tpair_delta\tmother_loci_compared\t"
    "father_loci_compared\tpair_loci_compared\n";

std::string dropped_reason(const DroppedIndividual& d, int max_missing) {
    return "dropped: " + std::to_string(d.missing_alleles) + " missing alleles, max_missing " +
           std::to_string(max_missing);
}

std::string dropped_row(const DroppedIndividual& d, int max_missing) {
    // The columns of the header, `confidence` the ninth.
    std::size_t columns = 1;
    // Tabs stand between columns, so the count starts at 1: the header's 46 tabs make 47 columns.
    for (const char* c = assignments_header; *c != '\0'; ++c) columns += *c == '\t';
    std::string row = d.id;
    for (std::size_t c = 1; c < columns; ++c) {
        // The identifier is column 0, so the ninth column has index 8. This number must follow
        // `confidence` if the header's order changes.
        row += '\t';
        row += c == 8 ? dropped_reason(d, max_missing) : std::string("NA");
    }
    row += '\n';
    return row;
}

void assignment_row(const LineContext& ctx, const Assignment& a, Text& t) {
    const Individual& o = ctx.pop[static_cast<std::size_t>(a.offspring)];
    const Decision& md = a.mother_decision;
    const Decision& fd = a.father_decision;
    const Decision& pd = a.pair_decision;
    const auto tab = [&] { t += '\t'; };
    // "NA" means that no decision was made or nothing was simulated to set levels by; "none" is
    // left for a decision that reached neither level.
    const auto level = [&](const Decision& d) {
        t += d.made() && ctx.simulated ? level_name(d.level) : "NA";
    };
    // The fields of a decision that was not made are never printed, whatever they hold: NaN takes
    // their place and comes out as NA.
    const auto made_real = [&](const Decision& d, double v) { write_real(t, d.made() ? v : nan_); };
    const auto made_integer = [&](const Decision& d, long long v) {
        if (d.made())
            write_integer(t, v);
        else
            t += "NA";
    };
    t += o.id;
    tab();
    name(ctx, t, a.mother);
    tab();
    name(ctx, t, a.father);
    tab();
    made_real(pd, pd.p);
    tab();
    made_real(md, md.p);
    tab();
    made_real(fd, fd.p);
    tab();
    made_real(md, md.check);
    tab();
    made_real(fd, fd.check);
    tab();
    // One string fills both `confidence` and `expected_fdr`, its inner tab included, so this
    // branch yields as many columns as the other.
    if (!ctx.simulated || !(md.made() || fd.made() || pd.made())) {
        t += "NA\tNA";
    } else {
        t += level_name(a.level);
        tab();
        write_real(t, a.fdr);
    }
    tab();
    t += md.made() ? relationship_name(md.relation) : "NA";
    tab();
    t += fd.made() ? relationship_name(fd.relation) : "NA";
    tab();
    write_real(t, a.mother_trio);
    tab();
    write_real(t, a.father_trio);
    tab();
    write_integer(t, a.mothers_dated);
    tab();
    write_integer(t, a.fathers_dated);
    tab();
    write_integer(t, a.pairs_dated);
    tab();
    write_integer(t, a.mothers_compatible);
    tab();
    write_integer(t, a.fathers_compatible);
    tab();
    write_integer(t, a.pairs_compatible);
    tab();
    made_integer(md, md.mismatches);
    tab();
    made_integer(fd, fd.mismatches);
    tab();
    made_integer(pd, pd.mismatches);
    tab();
    write_real(t, a.second_pair_p);
    tab();
    // The best pair's probability over the second's: 0.9 against 0.05 gives 18. A second
    // probability of 0 gives Inf when the best is above 0, and NA for 0 over 0. Without a pair or
    // a second probability the ratio is NA.
    write_real(t, !pd.made() || std::isnan(a.second_pair_p) ? nan_
                  : a.second_pair_p == 0.0                  ? (pd.p > 0 ? HUGE_VAL : nan_)
                                                            : pd.p / a.second_pair_p);
    tab();
    name(ctx, t, md.mother);
    tab();
    name(ctx, t, fd.father);
    tab();
    t += agreement(ctx, ctx.settings.mother_column, o.mother, a.mother);
    tab();
    t += agreement(ctx, ctx.settings.father_column, o.father, a.father);
    tab();
    // Positions from ctx.nb01 up count as unknown sex. A missing parent is negative and so falls
    // under "none".
    const bool im = a.mother >= ctx.nb01, ip = a.father >= ctx.nb01;
    t += im && ip ? "both" : im ? "mother" : ip ? "father" : "none";
    tab();
    name(ctx, t, pd.mother);
    tab();
    name(ctx, t, pd.father);
    // From here on the columns come in threes, in the order mother, father, pair, as the header
    // names them. The probabilities near the start of the row put the pair first instead.
    for (const Decision* d : {&md, &fd, &pd}) {
        tab();
        level(*d);
    }
    for (const Decision* d : {&md, &fd, &pd}) {
        tab();
        write_real(t, d->made() ? d->fdr : nan_);
    }
    for (const Decision* d : {&md, &fd, &pd}) {
        tab();
        made_real(*d, d->lod);
    }
    for (const Decision* d : {&md, &fd, &pd}) {
        tab();
        made_real(*d, d->delta);
    }
    for (const Decision* d : {&md, &fd, &pd}) {
        tab();
        made_integer(*d, d->compared);
    }
    t += '\n';
}

} // namespace parentage
