/*
 * Writes the results of one run, or of a merge of shards, as a single HTML page that carries its
 * own styles and SVG charts and loads nothing else. write_html_report goes through the page from
 * top to bottom; the helpers before it format numbers, draw charts and write tables straight to
 * the same stream, so the order of the calls is the order on the page. The simulation, the markers
 * and the list of individuals left out are pointers that may be null, and their sections then
 * shrink or disappear. Names, messages and other free text pass through escape once, while
 * condition and level_text return finished HTML that must not be escaped again.
 */
#include "output/report_html.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

#include "output/assignment_rows.h"
#include "output/run_log.h"
#include "settings/settings.h"

namespace parentage {

namespace {

// Builds a copy one character at a time, so an ampersand that escape itself adds is not escaped a
// second time. The result fits element text and attributes in double quotes; a single quote passes
// unchanged. Escaping a string twice would show the entities to the reader.
std::string escape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        default:
            r += c;
        }
    }
    return r;
}

std::string number(double v, int digits = 4) {
    if (std::isnan(v)) return "NA";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char b[40];
    const auto end = std::to_chars(b, b + sizeof b, v, std::chars_format::general, digits).ptr;
    return std::string(b, end);
}

// A count with a comma between each group of three digits: 100,000.
std::string grouped(long long v) {
    // Commas go in from the right, so the positions still to come on the left do not move: 1234567
    // becomes 1234,567 at k = 4, then 1,234,567 at k = 1. The sign is put back last, or -123456
    // would count it as a digit and get a comma right after it.
    std::string d = std::to_string(v < 0 ? -v : v);
    for (int k = static_cast<int>(d.size()) - 3; k > 0; k -= 3) d.insert(d.begin() + k, ',');
    if (v < 0) d.insert(d.begin(), '-');
    return d;
}

// The share of `part` in `whole`, as a person reads it: 45.2%.
std::string share(long long part, long long whole) {
    // An empty population gives an empty cell instead of a division by zero.
    if (whole <= 0) return "";
    const double p = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    char b[32];
    // Shares under 0.1% switch to two significant digits, as one decimal could round them to
    // nothing: 1 of 30000 prints as 0.0033%, not 0.0%. A part of exactly 0 keeps the plain form,
    // 0.0%.
    std::snprintf(b, sizeof b, p > 0 && p < 0.1 ? "%.2g%%" : "%.1f%%", p);
    return b;
}

// A tick step for an axis from 0 to at least `most`: 1, 2, 2.5 or 5 times a
// power of ten, so that 4 or 5 steps cover it.
double tick_step(double most) {
    // Counts are whole, so a small axis never gets steps below 1. Above 4, the step is the first
    // candidate not below a quarter of `most`: 37 gives raw 9.25 and step 10, 90 gives raw 22.5
    // and step 25.
    if (most <= 4) return 1;
    const double raw = most / 4;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    // `power` is the largest power of ten not above `raw`, so the candidate 10 already suffices;
    // this return is left for a rounding error in log10 or pow.
    return 10 * power;
}

// A count on an axis: whole numbers grouped, 2.5 and the like as they are.
std::string tick_text(double v) {
    // With the steps of tick_step, fractions arise from step 2.5 alone, for counts above 8 and up
    // to 10: the ticks 2.5 and 7.5, which three digits write in full.
    if (v == std::floor(v)) return grouped(static_cast<long long>(v));
    return number(v, 3);
}

// ---- charts ----

constexpr int width = 680, height = 290;
// Margins around the plot area, which therefore runs from x = 76 to 656 and from y = 18 to 242,
// 580 by 224 units. The axes, the bars and the curves all compute their positions from these
// constants and must agree on them.
constexpr int left = 76, right = 24, top = 18, lower = 48;

// Draws the frame, grid and titles that histogram and curves then draw over with the same scale.
// `ymax` and `step` are in units of the data and must be above zero. With `percent` the values are
// fractions, and 0.25 is labelled 25%.
void axes(std::ostream& os, const std::string& x_title, const std::string& y_title, double ymax,
          double step, bool percent) {
    const int x0 = left, y0 = height - lower, x1 = width - right;
    os << "<line x1=\"" << x0 << "\" y1=\"" << y0 << "\" x2=\"" << x1 << "\" y2=\"" << y0
       << "\" class=\"axis\"/>\n";
    os << "<line x1=\"" << x0 << "\" y1=\"" << top << "\" x2=\"" << x0 << "\" y2=\"" << y0
       << "\" class=\"axis\"/>\n";
    // The small tolerance keeps the top grid line when the repeated addition of `step` ends a
    // rounding error above `ymax`.
    for (double v = 0; v <= ymax * (1 + 1e-9); v += step) {
        // SVG counts y downwards, so larger values get a smaller y: 0 lies at 242, `ymax` at 18,
        // and half of `ymax` at 130.
        const double y = y0 - (y0 - top) * v / ymax;
        os << "<line x1=\"" << x0 - 4 << "\" y1=\"" << y << "\" x2=\"" << x1 << "\" y2=\"" << y
           << "\" class=\"grid\"/>\n";
        os << "<text x=\"" << x0 - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
           << (percent ? number(100 * v, 3) + "%" : tick_text(v)) << "</text>\n";
    }
    os << "<text x=\"" << (x0 + x1) / 2 << "\" y=\"" << height - 8 << "\" text-anchor=\"middle\">"
       << escape(x_title) << "</text>\n";
    // The rotation turns the title about its own anchor point; the centre given to rotate must
    // repeat the x and y of the text, or the title swings out of place.
    os << "<text x=\"14\" y=\"" << (top + y0) / 2
       << "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " << (top + y0) / 2 << ")\">"
       << escape(y_title) << "</text>\n";
}

// Draws the counts of best pair probabilities in bins of 0.05. `most` starts at 1, so a histogram
// with no offspring still gets an axis from 0 to 1 and no division by zero.
void histogram(std::ostream& os, const AssignmentSummary& b) {
    long long most = 1, total = 0;
    for (const long long v : b.histogram) {
        most = std::max(most, v);
        total += v;
    }
    const double step = tick_step(static_cast<double>(most));
    // Rounds the top of the axis up to a whole number of steps, so the highest grid line is the
    // upper edge of the plot: a largest count of 37 with step 10 gives 40.
    const double ymax = std::ceil(static_cast<double>(most) / step) * step;
    os << "<svg class=\"chart\" id=\"histogram\" width=\"" << width << "\" height=\"" << height
       << "\" viewBox=\"0 0 " << width << " " << height
       << "\" role=\"img\"><title>Best pair probabilities of " << grouped(total)
       << " offspring with a pair</title>\n";
    axes(os, "probability of the best pair", "offspring", ymax, step, false);
    // The width of one bin, 580 / 20 = 29 units. The 20 here and the 0.05 in the labels go
    // together: another number of bins needs both changed.
    const double y0 = height - lower, w = (width - left - right) / 20.0;
    for (std::size_t k = 0; k < b.histogram.size(); ++k) {
        const double h = (y0 - top) * static_cast<double>(b.histogram[k]) / ymax;
        // One unit is left free on each side, so neighbouring bars stand 2 units apart. The title
        // inside the rectangle is what a browser shows as a tooltip, with the range and the count
        // of the bin.
        os << "<rect class=\"bar\" x=\"" << left + w * static_cast<double>(k) + 1 << "\" y=\""
           << y0 - h << "\" width=\"" << w - 2 << "\" height=\"" << h << "\"><title>"
           << number(0.05 * static_cast<double>(k), 2) << " to "
           << number(0.05 * static_cast<double>(k + 1), 2) << ": " << grouped(b.histogram[k])
           << "</title></rect>\n";
        // Labels stand at the left edge of each fourth bin: 0, 0.2, 0.4, 0.6 and 0.8. No bin
        // starts at 1, so that label is written after the loop.
        if (k % 4 == 0)
            os << "<text x=\"" << left + w * static_cast<double>(k) << "\" y=\"" << y0 + 16
               << "\" text-anchor=\"middle\">" << number(0.05 * static_cast<double>(k), 2)
               << "</text>\n";
    }
    os << "<text x=\"" << width - right << "\" y=\"" << y0 + 16
       << "\" text-anchor=\"middle\">1</text>\n</svg>\n";
}

const char* role_name(Role role) {
    return role == Role::mother ? "mother" : role == Role::father ? "father" : "pair";
}

// The condition of a level in words; a threshold that keeps everything
// (probability 0, relationship check -Inf) is no condition.
std::string condition(const Level& n) {
    // The result is HTML with its entities in place and goes into the page unescaped. Probability
    // 0.8 with a check of -Inf gives the probability part alone; when both count, a comma joins
    // them.
    std::string c;
    if (n.p > 0) c = "probability &ge; " + number(n.p);
    if (!(std::isinf(n.llr) && n.llr < 0))
        c += (c.empty() ? "" : ", ") + std::string("relationship check &ge; ") + number(n.llr);
    return c.empty() ? "every decision" : c;
}

// `cap` is the limit in words and appears only when no threshold met it. `fdr` is a fraction, so
// 0.0095 is shown as 0.95%.
std::string level_text(const Level& n, const char* cap) {
    if (!n.defined) return "none: no threshold keeps false decisions at most " + std::string(cap);
    return condition(n) + " (" + number(100 * n.fdr, 3) + "% false in the simulation)";
}

// The simulated rates of one kind of decision against the probability
// threshold, at the relationship-check threshold of the strict level (of
// the relaxed one when there is no strict level; none when neither).
void curves(std::ostream& os, const Simulation& s, Role role, const char* id) {
    // The value of the role is the index into both arrays, so `levels` and `grids` must keep the
    // order of the enum.
    const Levels& n = s.levels[static_cast<std::size_t>(role)];
    const std::vector<SimulatedThreshold>& grid = s.grids[static_cast<std::size_t>(role)];
    const char* what = role_name(role);
    // With neither level defined, minus infinity picks the grid points that set no condition on
    // the relationship check.
    const double llr = n.strict.defined    ? n.strict.llr
                       : n.relaxed.defined ? n.relaxed.llr
                                           : -HUGE_VAL;
    const std::string at_llr = std::isinf(llr) ? std::string("any relationship check")
                                               : "relationship check &ge; " + number(llr);
    // Holds pointers into the simulation's grid, which is only read here. The comparison of `llr`
    // is exact: a level's threshold has to be one of the grid's own values, not a rounded copy, or
    // the chart stays without points.
    std::vector<const SimulatedThreshold*> points;
    for (const SimulatedThreshold& x : grid)
        if (x.llr == llr) points.push_back(&x);
    os << "<h3>" << what << " decisions</h3>\n";
    os << "<svg class=\"chart\" id=\"" << id << "\" width=\"" << width << "\" height=\"" << height
       << "\" viewBox=\"0 0 " << width << " " << height << "\" role=\"img\"><title>Simulated "
       << what << " decisions and false ones, " << at_llr << "</title>\n";
    os << "<text x=\"" << width - right << "\" y=\"" << top - 4 << "\" text-anchor=\"end\">"
       << at_llr << "</text>\n";
    axes(os, std::string("threshold of the ") + what + " probability", "rate", 1.0, 0.25, true);
    const double y0 = height - lower;
    // Points are spread evenly by their position in the grid, not by their probability: 5 points
    // stand 145 units apart whatever their thresholds. A single point gets step 0 and sits on the
    // left axis.
    const double step =
        points.size() > 1 ? (width - left - right) / static_cast<double>(points.size() - 1) : 0.0;
    const auto x_of = [&](std::size_t k) { return left + step * static_cast<double>(k); };
    const auto y_of = [&](double v) { return y0 - (y0 - top) * v; };
    std::string assigned, false_count;
    // The parity for the labels below is counted back from the last point, so that one is labelled
    // whatever the number of points: of 10 points, the first six, the eighth and the tenth.
    for (std::size_t k = 0; k < points.size(); ++k) {
        const SimulatedThreshold& p = *points[k];
        // The two rates have different denominators: assigned decisions out of all simulated
        // offspring, false ones out of the assigned. With 1000 simulated, 800 assigned and 8
        // false, the curves stand at 80% and 1%. A zero denominator gives 0, since a NaN would put
        // NA into the coordinates of the polyline.
        const double a = s.simulated_count > 0 ? static_cast<double>(p.assigned) /
                                                     static_cast<double>(s.simulated_count)
                                               : 0.0;
        const double f = p.assigned > 0
                             ? static_cast<double>(p.false_count) / static_cast<double>(p.assigned)
                             : 0.0;
        assigned += number(x_of(k), 6) + "," + number(y_of(a), 6) + " ";
        false_count += number(x_of(k), 6) + "," + number(y_of(f), 6) + " ";
        // Every other label from the seventh point on, where they crowd.
        if (k < 6 || (points.size() - 1 - k) % 2 == 0)
            os << "<text x=\"" << x_of(k) << "\" y=\"" << y0 + 16 << "\" text-anchor=\"middle\">"
               << number(p.p, 4) << "</text>\n";
        // A level is marked where both of its thresholds match the point. The chart holds one
        // relationship-check threshold, that of the strict level if there is one, so a relaxed
        // level with a different check gets no line here.
        for (const auto& [lv, name] :
             {std::pair{&n.strict, "strict"}, std::pair{&n.relaxed, "relaxed"}})
            if (lv->defined && lv->p == p.p && lv->llr == p.llr) {
                // The label stays inside the chart: on the left of a line
                // near its right edge.
                const bool near_edge = x_of(k) > width - right - 60;
                // The two labels stand at different heights, 62 and 78, so they stay readable when
                // strict and relaxed fall on the same or neighbouring points, and both keep below
                // the legend at 30 and 44.
                os << "<line class=\"level\" x1=\"" << x_of(k) << "\" y1=\"" << top << "\" x2=\""
                   << x_of(k) << "\" y2=\"" << y0 << "\"/><text class=\"level\" x=\""
                   << x_of(k) + (near_edge ? -4 : 4) << "\" y=\""
                   << top + (name[0] == 's' ? 44 : 60) << "\" text-anchor=\""
                   << (near_edge ? "end" : "start") << "\">" << name << "</text>\n";
            }
    }
    os << "<polyline class=\"assigned\" points=\"" << assigned << "\"/>\n";
    os << "<polyline class=\"false\" points=\"" << false_count << "\"/>\n";
    os << "<text class=\"assigned\" x=\"" << width - right - 4 << "\" y=\"" << top + 12
       << "\" text-anchor=\"end\">assigned</text>\n";
    os << "<text class=\"false\" x=\"" << width - right - 4 << "\" y=\"" << top + 26
       << "\" text-anchor=\"end\">false among assigned</text>\n</svg>\n";
}

// Writes the summary sentence and then the table. The sentence needs counts that are known only
// after the last locus, so the rows are collected in a string first and written after it.
void markers_table(std::ostream& os, const std::vector<LocusSummary>& loci) {
    long long tested = 0, low = 0, very_low = 0;
    // A NaN p-value means the locus has no test result; such loci stay out of the count and so out
    // of the Bonferroni divisor.
    for (const LocusSummary& x : loci) tested += !std::isnan(x.hwe_p);
    // With 20 loci tested the stricter limit is 0.05 / 20 = 0.0025: p = 0.01 gets one mark, p =
    // 0.001 two. With none tested it is 0 and nothing is flagged.
    const double corrected = tested > 0 ? 0.05 / static_cast<double>(tested) : 0.0;
    std::ostringstream rows;
    for (std::size_t l = 0; l < loci.size(); ++l) {
        const LocusSummary& x = loci[l];
        const bool flagged = !std::isnan(x.hwe_p) && x.hwe_p < 0.05;
        const bool strongly = flagged && x.hwe_p < corrected;
        // `low` also includes the loci counted in `very_low`, as the sentence below expects: the
        // second number is a part of the first.
        low += flagged;
        very_low += strongly;
        rows << "<tr"
             << (strongly  ? " class=\"hwe-strong\""
                 : flagged ? " class=\"hwe\""
                           : "")
             << "><td>" << l + 1 << "</td><td>" << escape(x.name.empty() ? "NA" : x.name)
             << "</td><td>" << grouped(x.typed_count) << "</td><td>" << x.alleles << "</td>";
        // The order of these values has to follow the header written below, from Ho to null_freq;
        // nothing else ties a value to its column.
        for (const double v : {x.ho, x.he, x.pic, x.ne1, x.ne2, x.nepp, x.null_frequency})
            rows << "<td>" << number(v) << "</td>";
        rows << "<td>" << number(x.hwe_p)
             << (strongly  ? " &#9650;&#9650;"
                 : flagged ? " &#9650;"
                           : "")
             << "</td></tr>\n";
    }
    os << "<p>Hardy-Weinberg test of the genotypes typed at both alleles (exact for two "
          "alleles, a Markov-chain estimate of the exact test for more): "
       << low << " of " << tested << " loci tested at p &lt; 0.05 (&#9650;), " << very_low
       << " below 0.05 / " << tested
       << " (&#9650;&#9650;, Bonferroni). A heterozygote deficit "
          "(Ho below He, a positive null_freq) points at null alleles or dropout, an excess at "
          "scoring errors.</p>\n";
    os << "<div class=\"scroll\"><table class=\"markers\">\n<tr><th>locus</th><th>name</th>"
          "<th>typed</th><th>alleles</th><th>Ho</th><th>He</th><th>PIC</th><th>NE_1P</th>"
          "<th>NE_2P</th><th>NE_PP</th><th>null_freq</th><th>HWE_p</th></tr>\n"
       << rows.str() << "</table></div>\n";
}

// A tab-separated table (first line the header) as an HTML table.
void tsv_table(std::ostream& os, const std::string& tsv, const char* class_of) {
    // `class_of` goes in unescaped and must be a plain class name; the fields themselves are
    // escaped.
    os << "<div class=\"scroll\"><table class=\"" << class_of << "\">\n";
    std::istringstream lines(tsv);
    bool head = true;
    for (std::string l; std::getline(lines, l);) {
        os << "<tr>";
        std::size_t d = 0;
        for (;;) {
            // Splits at each tab without skipping empty fields, so columns stay aligned: a line
            // ending in a tab gives an empty last cell. The view points into `l`, and escape
            // copies it before the next line is read.
            const std::size_t f = l.find('\t', d);
            const std::string_view field =
                std::string_view(l).substr(d, f == std::string::npos ? std::string::npos : f - d);
            os << (head ? "<th>" : "<td>") << escape(field) << (head ? "</th>" : "</td>");
            if (f == std::string::npos) break;
            d = f + 1;
        }
        os << "</tr>\n";
        head = false;
    }
    os << "</table></div>\n";
}

// A message as it was shown, without its leading and closing line ends.
std::string trimmed(std::string t) {
    while (!t.empty() && t.front() == '\n') t.erase(0, 1);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

} // namespace

void write_html_report(std::ostream& os, const ReportContents& c) {
    const Settings& settings = c.settings;
    const AssignmentSummary& a = c.assignments;
    // The counts by sex: females, males, unknown. The cast of the first makes the whole sum long
    // long. Individuals left out for missing data are not in it, so the shares below do not refer
    // to them.
    const long long n = static_cast<long long>(c.nb[0]) + c.nb[1] + c.nb[2];
    // The class names in these rules are the ones the chart and table helpers write; renaming one
    // means changing both places.
    os << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<title>parentage report</title>\n<style>\n"
          "body{font-family:sans-serif;margin:2em;max-width:76em;color:#222}\n"
          "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc}\n"
          "h3{font-size:1em;margin-bottom:.2em}\n"
          "table{border-collapse:collapse;font-size:.85em}\n"
          "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;white-space:nowrap}\n"
          "th{background:#f0f0f0}td.n{text-align:right}\n"
          ".scroll{overflow:auto;max-height:40em}\n"
          ".run td{white-space:normal}code{font-size:.95em}\n"
          ".warning{color:#8a4b00}.warning pre{white-space:pre-wrap;margin:.2em 0}\n"
          "svg{overflow:visible}svg text{font-size:11px;fill:#333}\n"
          ".axis{stroke:#333}.grid{stroke:#ddd}\n"
          ".bar{fill:#4a7ab5}\n"
          "polyline{fill:none;stroke-width:2}\n"
          "polyline.assigned{stroke:#2a7a2a}polyline.false{stroke:#b53a3a}\n"
          "text.assigned{fill:#2a7a2a}text.false{fill:#b53a3a}\n"
          "line.level{stroke:#777;stroke-dasharray:4 3}text.level{fill:#555}\n"
          "tr.hwe td{background:#fff4d6}tr.hwe-strong td{background:#fbd9d3}\n"
          "tr.changed th,tr.changed td{font-weight:bold}\n"
          "</style>\n</head>\n<body>\n";
    os << "<h1>parentage report</h1>\n<table class=\"run\">\n";
    // Writes `v` as it stands, because the command line arrives wrapped in a code element; callers
    // escape free text themselves.
    const auto row = [&](const std::string& what, const std::string& v) {
        os << "<tr><th>" << what << "</th><td>" << v << "</td></tr>\n";
    };
    row("run", c.merged_shards > 0 ? "merge of " + std::to_string(c.merged_shards) + " shards"
                                   : std::string("one run"));
    row("date", escape(c.date));
    row("command line", c.command_line.empty() ? std::string("none (a program of its own)")
                                               : "<code>" + escape(c.command_line) + "</code>");
    row("version", escape(build_description()));
    long long warnings = 0;
    // The first member of a message tells whether it is a warning and adds 0 or 1. Other messages
    // are neither counted nor listed on the page.
    for (const auto& m : c.messages) warnings += m.first;
    row("warnings", std::to_string(warnings) + (warnings > 0 ? " (below)" : ""));
    os << "</table>\n";
    if (warnings > 0) {
        os << "<h2>Warnings</h2>\n<ul>\n";
        for (const auto& [warning, text] : c.messages)
            if (warning)
                os << "<li class=\"warning\"><pre>" << escape(trimmed(text)) << "</pre></li>\n";
        os << "</ul>\n";
    }

    os << "<h2>Counts</h2>\n<table>\n";
    // `of` is the whole for the share; its default of -1 leaves the last cell empty, for counts
    // that are no part of the individuals, such as loci or pairs. `what` is written raw, which the
    // indented lines with their non-breaking spaces rely on.
    const auto line = [&](const std::string& what, long long v, long long of = -1) {
        os << "<tr><th>" << what << "</th><td class=\"n\">" << grouped(v) << "</td><td class=\"n\">"
           << (of >= 0 ? share(v, of) : std::string()) << "</td></tr>\n";
    };
    line("individuals", n);
    line("females", c.nb[0], n);
    line("males", c.nb[1], n);
    line("unknown sex", c.nb[2], n);
    if (c.dropped != nullptr && !c.dropped->empty())
        line("left out by max_missing=" + std::to_string(settings.max_missing) +
                 " (not among the individuals)",
             static_cast<long long>(c.dropped->size()));
    line("loci", settings.locus_count);
    line("offspring with a candidate", c.with_candidate, n);
    line("offspring with a pair", c.with_pair, n);
    line("pairs", c.pairs);
    if (c.sim != nullptr) {
        line("offspring with a published parent", a.assigned, n);
        line("&nbsp;&nbsp;the weaker of them strict", a.strict_count, n);
        line("&nbsp;&nbsp;the weaker of them relaxed", a.relaxed_count, n);
        line("offspring without a published parent", n - a.assigned, n);
        // In `mothers` and `fathers`, index 1 is the strict level and index 0 the relaxed one.
        line("mothers published at the strict level", a.mothers[1], n);
        line("mothers published at the relaxed level", a.mothers[0], n);
        line("fathers published at the strict level", a.fathers[1], n);
        line("fathers published at the relaxed level", a.fathers[0], n);
        line("links dropped to break loops of assignments", a.loops_dropped);
    }
    os << "</table>\n";
    if (c.dropped != nullptr && !c.dropped->empty()) {
        os << "<p>Left out (more than max_missing=" << settings.max_missing
           << " missing allele values): ";
        // At most 50 are named, to keep the paragraph short: with 120 left out, the list closes
        // with "and 70 more".
        const std::size_t shown = std::min<std::size_t>(c.dropped->size(), 50);
        for (std::size_t k = 0; k < shown; ++k)
            os << (k > 0 ? ", " : "") << escape((*c.dropped)[k].id) << " ("
               << (*c.dropped)[k].missing_alleles << ")";
        if (shown < c.dropped->size()) os << " and " << c.dropped->size() - shown << " more";
        os << ".</p>\n";
    }

    os << "<h2>Confidence levels</h2>\n";
    if (c.sim == nullptr) {
        os << "<p>No simulation ran (#simulate=0): the assignments have no confidence level.</p>\n";
    } else {
        const Simulation& s = *c.sim;
        // The rates and shares are fractions and are multiplied by 100 for the page.
        os << "<p>" << grouped(s.simulated_count)
           << " simulated offspring, scored by the same search; missing loci in the table: "
           << number(100 * s.missing_rate, 3) << "%; their mother is in the table for "
           << number(100 * s.mother_share, 3) << "% and their father for "
           << number(100 * s.father_share, 3) << "%, as estimated from " << grouped(s.estimated_on)
           << " offspring of the table. Each kind of decision has levels of its own.</p>\n<table>\n"
              "<tr><th>decision</th><th>strict (at most 1% false)</th><th>relaxed (at most 5% "
              "false among those not strict)</th></tr>\n";
        for (const Role role : {Role::mother, Role::father, Role::pair}) {
            const Levels& l = s.levels[static_cast<std::size_t>(role)];
            os << "<tr><th>" << role_name(role) << "</th><td>" << level_text(l.strict, "1%")
               << "</td><td>" << level_text(l.relaxed, "5%") << "</td></tr>\n";
        }
        os << "</table>\n";
    }

    os << "<h2>Best pair probabilities</h2>\n";
    // Needs only the assignment summary, so this chart is drawn without a simulation too.
    histogram(os, a);

    if (c.sim != nullptr) {
        os << "<h2>Simulated rates</h2>\n";
        // The ids must differ from each other and from the histogram's, as an id may occur once in
        // a page.
        curves(os, *c.sim, Role::pair, "rates");
        curves(os, *c.sim, Role::mother, "rates_mother");
        curves(os, *c.sim, Role::father, "rates_father");
    }

    if (c.markers != nullptr) {
        os << "<h2>Markers</h2>\n";
        markers_table(os, *c.markers);
    }

    os << "<h2>Assignments</h2>\n";
    // Individuals left out count as rows of the assignments as well. With 1000 decided, 5 left out
    // and 200 rows kept, the note reads "The first 200 rows of 1,005"; when all rows were kept
    // there is no note.
    const long long rows =
        a.decided + (c.dropped != nullptr ? static_cast<long long>(c.dropped->size()) : 0);
    if (a.lines < rows)
        os << "<p>The first " << grouped(a.lines) << " rows of " << grouped(rows) << "; "
           << (settings.assignments_file.empty()
                   ? "#assignments writes them all to a file."
                   : "every one is in " + escape(settings.assignments_file) + ".")
           << "</p>\n";
    // The header goes in front because tsv_table makes header cells of the first line it reads.
    tsv_table(os, std::string(assignments_header) + a.first_rows, "assignments");

    os << "<h2>Settings</h2>\n<p>In bold, those that differ from the defaults.</p>\n<table>\n";
    const Settings defaults;
    for (const Setting& r : settings_table()) {
        // Compares the written values with those of a default-constructed Settings; the cell
        // itself shows shown_value, so the bold type does not depend on how a value is displayed.
        const bool changed = written_value(settings, r) != written_value(defaults, r);
        os << "<tr" << (changed ? " class=\"changed\"" : "") << "><th>" << r.key << "</th><td>"
           << escape(shown_value(settings, r.key)) << "</td></tr>\n";
    }
    os << "</table>\n</body>\n</html>\n";
}

} // namespace parentage
