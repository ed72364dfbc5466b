#include "output/report_html.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <parentage/version.h>

#include "output/assignment_rows.h"
#include "output/loci_table.h"
#include "settings/settings.h"

namespace parentage {

namespace {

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

// The value of a setting as param.txt would give it.
std::string value(const Settings& settings, const Setting& r) {
    return std::visit(
        [&](auto m) -> std::string {
            const auto* v = &(settings.*m);
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(v)>>;
            if constexpr (std::is_same_v<T, std::string>) {
                return *v;
            } else if constexpr (std::is_same_v<T, char>) {
                return *v == '\t' ? "tab" : *v == ' ' ? "esp" : std::string(1, *v);
            } else {
                std::ostringstream os;
                os << *v;
                return os.str();
            }
        },
        r.variable);
}

// A tab-separated table (first line the header) as an HTML table.
void tsv_table(std::ostream& os, const std::string& tsv, const char* class_of) {
    os << "<div class=\"defile\"><table class=\"" << class_of << "\">\n";
    std::istringstream lines(tsv);
    bool head = true;
    for (std::string l; std::getline(lines, l);) {
        os << "<tr>";
        std::size_t d = 0;
        for (;;) {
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

// ---- charts ----

constexpr int width = 640, height = 280;
constexpr int left = 56, right = 16, top = 16, lower = 48;

void axes(std::ostream& os, const std::string& x_title, const std::string& y_title, double ymax,
          bool percent) {
    const int x0 = left, y0 = height - lower, x1 = width - right;
    os << "<line x1=\"" << x0 << "\" y1=\"" << y0 << "\" x2=\"" << x1 << "\" y2=\"" << y0
       << "\" class=\"axe\"/>\n";
    os << "<line x1=\"" << x0 << "\" y1=\"" << top << "\" x2=\"" << x0 << "\" y2=\"" << y0
       << "\" class=\"axe\"/>\n";
    for (int k = 0; k <= 4; ++k) {
        const double v = ymax * k / 4;
        const double y = y0 - (y0 - top) * k / 4.0;
        os << "<line x1=\"" << x0 - 4 << "\" y1=\"" << y << "\" x2=\"" << x1 << "\" y2=\"" << y
           << "\" class=\"grille\"/>\n";
        os << "<text x=\"" << x0 - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
           << (percent ? number(100 * v, 3) + "%" : number(v, 4)) << "</text>\n";
    }
    os << "<text x=\"" << (x0 + x1) / 2 << "\" y=\"" << height - 8 << "\" text-anchor=\"middle\">"
       << escape(x_title) << "</text>\n";
    os << "<text x=\"14\" y=\"" << (top + y0) / 2
       << "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " << (top + y0) / 2 << ")\">"
       << escape(y_title) << "</text>\n";
}

void histogram(std::ostream& os, const AssignmentSummary& b) {
    long long most = 1, total = 0;
    for (const long long v : b.histogram) {
        most = std::max(most, v);
        total += v;
    }
    most = (most + 3) / 4 * 4; // whole ticks
    os << "<svg class=\"graphe\" id=\"histogram\" width=\"" << width << "\" height=\"" << height
       << "\" viewBox=\"0 0 " << width << " " << height
       << "\" role=\"img\"><title>Best pair probabilities of " << total
       << " offspring with a pair</title>\n";
    axes(os, "probability of the best pair", "offspring", static_cast<double>(most), false);
    const double y0 = height - lower, w = (width - left - right) / 20.0;
    for (std::size_t k = 0; k < b.histogram.size(); ++k) {
        const double h =
            (y0 - top) * static_cast<double>(b.histogram[k]) / static_cast<double>(most);
        os << "<rect class=\"barre\" x=\"" << left + w * static_cast<double>(k) + 1 << "\" y=\""
           << y0 - h << "\" width=\"" << w - 2 << "\" height=\"" << h << "\"><title>"
           << number(0.05 * static_cast<double>(k), 2) << " to "
           << number(0.05 * static_cast<double>(k + 1), 2) << ": " << b.histogram[k]
           << "</title></rect>\n";
        if (k % 4 == 0)
            os << "<text x=\"" << left + w * static_cast<double>(k) << "\" y=\"" << y0 + 16
               << "\" text-anchor=\"middle\">" << number(0.05 * static_cast<double>(k), 2)
               << "</text>\n";
    }
    os << "<text x=\"" << width - right << "\" y=\"" << y0 + 16
       << "\" text-anchor=\"middle\">1</text>\n</svg>\n";
}

// The simulated rates of one kind of decision against the probability
// threshold, at the relationship-check threshold of the strict level (of
// the relaxed one when there is no strict level; none when neither).
void curves(std::ostream& os, const Simulation& s, Role role, const char* id) {
    const Levels& n = s.levels[static_cast<std::size_t>(role)];
    const std::vector<SimulatedThreshold>& grid = s.grids[static_cast<std::size_t>(role)];
    const char* what = role == Role::mother ? "mother" : role == Role::father ? "father" : "pair";
    const double llr = n.strict.defined    ? n.strict.llr
                       : n.relaxed.defined ? n.relaxed.llr
                                           : -HUGE_VAL;
    std::vector<const SimulatedThreshold*> points;
    for (const SimulatedThreshold& x : grid)
        if (x.llr == llr) points.push_back(&x);
    os << "<svg class=\"graphe\" id=\"" << id << "\" width=\"" << width << "\" height=\"" << height
       << "\" viewBox=\"0 0 " << width << " " << height << "\" role=\"img\"><title>Simulated "
       << what << " decisions and false ones, relationship check at least " << number(llr)
       << "</title>\n";
    axes(os,
         std::string("threshold of the ") + what +
             " probability (relationship check >= " + number(llr) + ")",
         "rate", 1.0, true);
    const double y0 = height - lower;
    const double step =
        points.size() > 1 ? (width - left - right) / static_cast<double>(points.size() - 1) : 0.0;
    const auto x_of = [&](std::size_t k) { return left + step * static_cast<double>(k); };
    const auto y_of = [&](double v) { return y0 - (y0 - top) * v; };
    std::string assigned, false_count;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const SimulatedThreshold& p = *points[k];
        const double a = s.simulated_count > 0 ? static_cast<double>(p.assigned) /
                                                     static_cast<double>(s.simulated_count)
                                               : 0.0;
        const double f = p.assigned > 0
                             ? static_cast<double>(p.false_count) / static_cast<double>(p.assigned)
                             : 0.0;
        assigned += number(x_of(k), 6) + "," + number(y_of(a), 6) + " ";
        false_count += number(x_of(k), 6) + "," + number(y_of(f), 6) + " ";
        os << "<text x=\"" << x_of(k) << "\" y=\"" << y0 + 16 << "\" text-anchor=\"middle\">"
           << number(p.p, 4) << "</text>\n";
        for (const auto& [lv, name] :
             {std::pair{&n.strict, "strict"}, std::pair{&n.relaxed, "relaxed"}})
            if (lv->defined && lv->p == p.p && lv->llr == p.llr)
                os << "<line class=\"niveau\" x1=\"" << x_of(k) << "\" y1=\"" << top << "\" x2=\""
                   << x_of(k) << "\" y2=\"" << y0 << "\"/><text class=\"niveau\" x=\""
                   << x_of(k) + 4 << "\" y=\"" << top + (name[0] == 's' ? 12 : 28) << "\">" << name
                   << "</text>\n";
    }
    os << "<polyline class=\"assignes\" points=\"" << assigned << "\"/>\n";
    os << "<polyline class=\"faux\" points=\"" << false_count << "\"/>\n";
    os << "<text class=\"assignes\" x=\"" << width - right - 4 << "\" y=\"" << top + 12
       << "\" text-anchor=\"end\">assigned</text>\n";
    os << "<text class=\"faux\" x=\"" << width - right - 4 << "\" y=\"" << top + 28
       << "\" text-anchor=\"end\">false among assigned</text>\n</svg>\n";
}

std::string level_text(const Level& n, const char* cap) {
    if (!n.defined) return "none: no threshold keeps false decisions at most " + std::string(cap);
    return "probability &ge; " + number(n.p) + " and relationship check &ge; " + number(n.llr) +
           " (" + number(100 * n.fdr, 3) + "% false in the simulation)";
}

} // namespace

void write_html_report(std::ostream& os, const ReportContents& c) {
    const Settings& settings = *c.settings;
    const SearchSummary& b = *c.search;
    const AssignmentSummary& a = b.assignments;
    const long long n = static_cast<long long>(c.nb[0]) + c.nb[1] + c.nb[2];
    os << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<title>parentage report</title>\n<style>\n"
          "body{font-family:sans-serif;margin:2em;max-width:72em;color:#222}\n"
          "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc}\n"
          "table{border-collapse:collapse;font-size:.85em}\n"
          "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;white-space:nowrap}\n"
          "th{background:#f0f0f0}\n"
          ".defile{overflow:auto;max-height:40em}\n"
          "svg text{font-size:11px;fill:#333}\n"
          ".axe{stroke:#333}.grille{stroke:#ddd}\n"
          ".barre{fill:#4a7ab5}\n"
          "polyline{fill:none;stroke-width:2}\n"
          "polyline.assignes{stroke:#2a7a2a}polyline.faux{stroke:#b53a3a}\n"
          "text.assignes{fill:#2a7a2a}text.faux{fill:#b53a3a}\n"
          "line.niveau{stroke:#777;stroke-dasharray:4 3}text.niveau{fill:#555}\n"
          "</style>\n</head>\n<body>\n";
    os << "<h1>parentage " << version() << " report</h1>\n";

    os << "<h2>Counts</h2>\n<table>\n";
    const auto line = [&](const std::string& what, long long v) {
        os << "<tr><th>" << what << "</th><td>" << v << "</td></tr>\n";
    };
    line("individuals", n);
    line("females", c.nb[0]);
    line("males", c.nb[1]);
    line("unknown sex", c.nb[2]);
    line("loci", settings.locus_count);
    line("offspring with a candidate", b.with_candidate);
    line("offspring with a pair", b.with_pair);
    line("pairs", b.pairs);
    line("offspring with a published parent", a.assigned);
    if (c.sim != nullptr) {
        line("of which both or the only one strict", a.strict_count);
        line("of which one relaxed", a.relaxed_count);
        line("mothers published at the strict level", a.mothers[1]);
        line("mothers published at the relaxed level", a.mothers[0]);
        line("fathers published at the strict level", a.fathers[1]);
        line("fathers published at the relaxed level", a.fathers[0]);
        line("links dropped to break loops of assignments", a.loops_dropped);
    }
    os << "</table>\n";

    os << "<h2>Best pair probabilities</h2>\n";
    histogram(os, a);

    os << "<h2>Confidence levels</h2>\n";
    if (c.sim == nullptr) {
        os << "<p>No simulation ran (#simulate=0): the assignments have no confidence level.</p>\n";
    } else {
        const Simulation& s = *c.sim;
        os << "<p>" << s.simulated_count
           << " simulated offspring, scored by the same search; missing loci in the table: "
           << number(100 * s.missing_rate, 3) << "%; their mother is in the table for "
           << number(100 * s.mother_share, 3) << "% and their father for "
           << number(100 * s.father_share, 3) << "%, as estimated from " << s.estimated_on
           << " offspring of the table.</p>\n<table>\n<tr><th>decision</th><th>strict (at most "
              "1% false)</th><th>relaxed (at most 5% false among those not strict)</th></tr>\n";
        for (const auto& [role, what] :
             {std::pair{Role::mother, "mother"}, std::pair{Role::father, "father"},
              std::pair{Role::pair, "pair"}}) {
            const Levels& n = s.levels[static_cast<std::size_t>(role)];
            os << "<tr><th>" << what << "</th><td>" << level_text(n.strict, "1%") << "</td><td>"
               << level_text(n.relaxed, "5%") << "</td></tr>\n";
        }
        os << "</table>\n";
        curves(os, s, Role::pair, "rates");
        curves(os, s, Role::mother, "rates_mother");
        curves(os, s, Role::father, "rates_father");
    }

    if (c.markers != nullptr) {
        os << "<h2>Markers</h2>\n";
        std::ostringstream t;
        write_loci(t, *c.markers);
        tsv_table(os, t.str(), "marqueurs");
    }

    os << "<h2>Assignments</h2>\n";
    if (a.lines < n)
        os << "<p>The first " << a.lines << " offspring of " << n << "; "
           << (settings.assignments_file.empty()
                   ? "#assignments writes them all to a file."
                   : "every one is in " + escape(settings.assignments_file) + ".")
           << "</p>\n";
    tsv_table(os, std::string(assignments_header) + a.first_rows, "attributions");

    os << "<h2>Settings</h2>\n<table>\n";
    for (const Setting& r : settings_table())
        os << "<tr><th>" << r.key << "</th><td>" << escape(value(settings, r)) << "</td></tr>\n";
    os << "</table>\n</body>\n</html>\n";
}

} // namespace parentage
