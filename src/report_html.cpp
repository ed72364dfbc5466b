/*
 * Writes the results of a run as one HTML page, style sheet and SVG charts inline, so the page
 * loads nothing else. The entry point at the end sends its sections to the stream from top to
 * bottom; the helpers above it either append a fragment to that same stream or return a piece of
 * text. Tables that exist as tab-separated text are converted cell by cell, and the charts share
 * one plot area and one axis routine. Counts, levels and rows come from the contents passed in,
 * while the setting values are read from the global settings.
 */
#include "report_html.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "cli.h"
#include "config.h"
#include "search/assign.h"

namespace {

// Works in one pass, so the & of an entity just added is not escaped again; calling it twice on a
// text would do that (< becomes &lt;, then &amp;lt;). The result fits element text and
// double-quoted attributes; an apostrophe passes unchanged.
std::string echapper(std::string_view s) {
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

// `chiffres` counts significant digits, not decimals: with 4, 0.123456 gives 0.1235 and 10000
// gives 1e+04. to_chars ignores the locale, so the decimal mark is a point, as SVG coordinates
// need. The buffer is ample for the 2 to 6 digits asked for here.
std::string number(double v, int chiffres = 4) {
    if (std::isnan(v)) return "NA";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char b[40];
    const auto end = std::to_chars(b, b + sizeof b, v, std::chars_format::general, chiffres).ptr;
    return std::string(b, end);
}

// The value of a setting as param.txt would give it.
std::string valeur(const reglage& r) {
    // The variant holds a pointer to a member of the settings; the visitor applies it to the
    // global object and formats by the member's type.
    return std::visit(
        [](auto m) -> std::string {
            const auto* v = &(settings.*m);
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(v)>>;
            if constexpr (std::is_same_v<T, std::string>) {
                return *v;
            } else if constexpr (std::is_same_v<T, char>) {
                // A tab or a space would be invisible in a table cell, so both are spelled out.
                return *v == '\t' ? "tab" : *v == ' ' ? "esp" : std::string(1, *v);
            } else {
                // Default stream formatting: a floating-point setting shows at most six
                // significant digits.
                std::ostringstream os;
                os << *v;
                return os.str();
            }
        },
        r.variable);
}

// A tab-separated table (first line the header) as an HTML table.
void table_tsv(std::ostream& os, const std::string& tsv, const char* class_of) {
    // `class_of` goes into the attribute unescaped, so pass a plain class name.
    os << "<div class=\"defile\"><table class=\"" << class_of << "\">\n";
    std::istringstream lignes(tsv);
    bool head = true;
    // getline takes the final newline as the end of the last row, so no empty row follows it.
    for (std::string l; std::getline(lignes, l);) {
        os << "<tr>";
        std::size_t d = 0;
        // A line with k tabs gives k + 1 cells, empty ones included: "a\t\tb" is cut at 0, 2 and 3
        // into "a", "" and "b". After a trailing tab, d equals the length, which substr accepts,
        // and the last cell is empty.
        for (;;) {
            const std::size_t f = l.find('\t', d);
            const std::string_view field =
                std::string_view(l).substr(d, f == std::string::npos ? std::string::npos : f - d);
            os << (head ? "<th>" : "<td>") << echapper(field) << (head ? "</th>" : "</td>");
            if (f == std::string::npos) break;
            d = f + 1;
        }
        os << "</tr>\n";
        head = false;
    }
    os << "</table></div>\n";
}

// ---- charts ----

constexpr int largeur = 640, hauteur = 280;
// The margins leave a plot area from x = 56 to 624 and from y = 16 to 232, that is 568 by 216.
constexpr int gauche = 56, droite = 16, haut = 16, bas = 48;

void axes(std::ostream& os, const std::string& titre_x, const std::string& titre_y, double ymax,
          bool pourcent) {
    const int x0 = gauche, y0 = hauteur - bas, x1 = largeur - droite;
    os << "<line x1=\"" << x0 << "\" y1=\"" << y0 << "\" x2=\"" << x1 << "\" y2=\"" << y0
       << "\" class=\"axe\"/>\n";
    os << "<line x1=\"" << x0 << "\" y1=\"" << haut << "\" x2=\"" << x0 << "\" y2=\"" << y0
       << "\" class=\"axe\"/>\n";
    // SVG's y grows downwards, hence the subtraction from y0. With ymax = 8 the ticks 0, 2, 4, 6
    // and 8 fall at y = 232, 178, 124, 70 and 16. For percentages ymax is a fraction: 1.0 gives 0%
    // to 100%.
    for (int k = 0; k <= 4; ++k) {
        const double v = ymax * k / 4;
        const double y = y0 - (y0 - haut) * k / 4.0;
        os << "<line x1=\"" << x0 - 4 << "\" y1=\"" << y << "\" x2=\"" << x1 << "\" y2=\"" << y
           << "\" class=\"grille\"/>\n";
        os << "<text x=\"" << x0 - 6 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">"
           << (pourcent ? number(100 * v, 3) + "%" : number(v, 4)) << "</text>\n";
    }
    os << "<text x=\"" << (x0 + x1) / 2 << "\" y=\"" << hauteur - 8 << "\" text-anchor=\"middle\">"
       << echapper(titre_x) << "</text>\n";
    os << "<text x=\"14\" y=\"" << (haut + y0) / 2
       << "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " << (haut + y0) / 2 << ")\">"
       << echapper(titre_y) << "</text>\n";
}

void histogram(std::ostream& os, const AssignmentSummary& b) {
    // `most` starts at 1 so that an empty histogram does not divide by zero below.
    long long most = 1, total = 0;
    for (const long long v : b.histogram) {
        most = std::max(most, v);
        total += v;
    }
    // Rounded up to a multiple of four because the axis has four intervals: 10 becomes 12, with
    // ticks at 0, 3, 6, 9 and 12.
    most = (most + 3) / 4 * 4; // whole ticks
    os << "<svg class=\"graphe\" id=\"histogram\" width=\"" << largeur << "\" height=\"" << hauteur
       << "\" viewBox=\"0 0 " << largeur << " " << hauteur
       << "\" role=\"img\"><title>Best pair probabilities of " << total
       << " offspring with a pair</title>\n";
    axes(os, "probability of the best pair", "offspring", static_cast<double>(most), false);
    // Each class is 568 / 20 = 28.4 wide. The 20 here and the 0.05 in the labels go with a
    // histogram of 20 classes; change them together.
    const double y0 = hauteur - bas, w = (largeur - gauche - droite) / 20.0;
    for (std::size_t k = 0; k < b.histogram.size(); ++k) {
        // A class of 10 with `most` at 12 is 180 high, and its rectangle starts at y = 232 - 180 =
        // 52, since SVG places a rectangle by its top edge.
        const double h =
            (y0 - haut) * static_cast<double>(b.histogram[k]) / static_cast<double>(most);
        // The offset of 1 and the width less 2 leave a gap between neighbouring bars. Two digits
        // in the labels hide the binary rounding of products such as 0.05 * 3.
        os << "<rect class=\"barre\" x=\"" << gauche + w * static_cast<double>(k) + 1 << "\" y=\""
           << y0 - h << "\" width=\"" << w - 2 << "\" height=\"" << h << "\"><title>"
           << number(0.05 * static_cast<double>(k), 2) << " to "
           << number(0.05 * static_cast<double>(k + 1), 2) << ": " << b.histogram[k]
           << "</title></rect>\n";
        // Labels go under the left edge of every fourth class: 0, 0.2, 0.4, 0.6 and 0.8. The
        // closing 1 is written after the loop, as no class starts there.
        if (k % 4 == 0)
            os << "<text x=\"" << gauche + w * static_cast<double>(k) << "\" y=\"" << y0 + 16
               << "\" text-anchor=\"middle\">" << number(0.05 * static_cast<double>(k), 2)
               << "</text>\n";
    }
    os << "<text x=\"" << largeur - droite << "\" y=\"" << y0 + 16
       << "\" text-anchor=\"middle\">1</text>\n</svg>\n";
}

// The simulated rates against the probability threshold, at the
// relationship-check threshold of the strict level (of the relaxed one
// when there is no strict level; none when neither).
void courbes(std::ostream& os, const Simulation& s) {
    const Levels& n = s.chosen_levels;
    const double llr = n.strict.defined    ? n.strict.llr
                       : n.relaxed.defined ? n.relaxed.llr
                                           : -HUGE_VAL;
    // The comparison is exact: a grid point is kept when its threshold is the very same double as
    // the level's. The points stay in grid order, which becomes the order along the x axis. If
    // none matches, the axes are drawn with empty curves.
    std::vector<const SimulatedThreshold*> points;
    for (const SimulatedThreshold& x : s.grille)
        if (x.llr == llr) points.push_back(&x);
    os << "<svg class=\"graphe\" id=\"rates\" width=\"" << largeur << "\" height=\"" << hauteur
       << "\" viewBox=\"0 0 " << largeur << " " << hauteur
       << "\" role=\"img\"><title>Simulated assignment and false-assignment rates, relationship "
          "check at least "
       << number(llr) << "</title>\n";
    axes(os,
         "threshold of the assignment's probability (relationship check >= " + number(llr) + ")",
         "rate", 1.0, true);
    const double y0 = hauteur - bas;
    // Points are spaced by rank, not by the value of their threshold: five points stand 568 / 4 =
    // 142 apart. A single point gets step 0, which avoids a division by zero, and sits on the y
    // axis.
    const double step = points.size() > 1
                            ? (largeur - gauche - droite) / static_cast<double>(points.size() - 1)
                            : 0.0;
    const auto x_de = [&](std::size_t k) { return gauche + step * static_cast<double>(k); };
    const auto y_de = [&](double v) { return y0 - (y0 - haut) * v; };
    std::string assigned, false_count;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const SimulatedThreshold& p = *points[k];
        // The two rates have different denominators: of 1000 simulated with 800 assigned and 20 of
        // those false, the curves show 0.8 and 0.025. A zero denominator counts as rate 0, because
        // a NaN would put "NA" among the coordinates.
        const double a = s.simulated_count > 0 ? static_cast<double>(p.assigned) /
                                                     static_cast<double>(s.simulated_count)
                                               : 0.0;
        const double f = p.assigned > 0
                             ? static_cast<double>(p.false_count) / static_cast<double>(p.assigned)
                             : 0.0;
        // A polyline takes its points in a single attribute, so they are gathered here and written
        // after the loop, which also paints the curves over the level lines.
        assigned += number(x_de(k), 6) + "," + number(y_de(a), 6) + " ";
        false_count += number(x_de(k), 6) + "," + number(y_de(f), 6) + " ";
        os << "<text x=\"" << x_de(k) << "\" y=\"" << y0 + 16 << "\" text-anchor=\"middle\">"
           << number(p.p, 4) << "</text>\n";
        // A level is marked when both of its thresholds match the point, so a relaxed level with
        // another relationship-check threshold than the strict one gets no line. The labels have
        // different heights so that both can be read when the levels coincide.
        for (const auto& [niv, nom] :
             {std::pair{&n.strict, "strict"}, std::pair{&n.relaxed, "relaxed"}})
            if (niv->defined && niv->p == p.p && niv->llr == p.llr)
                os << "<line class=\"niveau\" x1=\"" << x_de(k) << "\" y1=\"" << haut << "\" x2=\""
                   << x_de(k) << "\" y2=\"" << y0 << "\"/><text class=\"niveau\" x=\""
                   << x_de(k) + 4 << "\" y=\"" << haut + (nom[0] == 's' ? 12 : 28) << "\">" << nom
                   << "</text>\n";
    }
    os << "<polyline class=\"assignes\" points=\"" << assigned << "\"/>\n";
    os << "<polyline class=\"faux\" points=\"" << false_count << "\"/>\n";
    os << "<text class=\"assignes\" x=\"" << largeur - droite - 4 << "\" y=\"" << haut + 12
       << "\" text-anchor=\"end\">assigned</text>\n";
    os << "<text class=\"faux\" x=\"" << largeur - droite - 4 << "\" y=\"" << haut + 28
       << "\" text-anchor=\"end\">false among assigned</text>\n</svg>\n";
}

// Returns HTML, not plain text: it holds &ge; entities and must not go through echapper. `cap` is
// merely the wording of the limit and decides nothing, so the caller has to pass the one the level
// was chosen with. `fdr` is a fraction: 0.0098 prints as 0.98%.
std::string niveau_texte(const Level& n, const char* cap) {
    if (!n.defined) return "none: no threshold keeps false assignments at most " + std::string(cap);
    return "probability &ge; " + number(n.p) + " and relationship check &ge; " + number(n.llr) +
           " (" + number(100 * n.fdr, 3) + "% false in the simulation)";
}

} // namespace

void ecrire_rapport_html(std::ostream& os, const contenu_rapport& c) {
    // The search summary is required; `sim` and `marqueurs` may be null, and what depends on them
    // is then left out or replaced by a sentence.
    const SearchSummary& b = *c.search;
    const AssignmentSummary& a = b.assignments;
    // Widened before the additions, so that the sum is not made in int.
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
    const auto line = [&](const std::string& quoi, long long v) {
        os << "<tr><th>" << quoi << "</th><td>" << v << "</td></tr>\n";
    };
    line("individuals", n);
    line("females", c.nb[0]);
    line("males", c.nb[1]);
    line("unknown sex", c.nb[2]);
    line("loci", settings.locus_count);
    line("offspring with a candidate", b.avec_candidat);
    line("offspring with a pair", b.avec_paire);
    line("pairs", b.pairs);
    line("offspring with an assigned parent", a.assigned);
    // Without a simulation no assignment has a level, so the split would have no meaning.
    if (c.sim != nullptr) {
        line("assigned at the strict level", a.strict_count);
        line("assigned at the relaxed level only", a.relaxed_count);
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
           << number(100 * s.missing_rate, 3)
           << "%.</p>\n<ul>\n<li>strict: " << niveau_texte(s.chosen_levels.strict, "1%")
           << "</li>\n<li>relaxed: " << niveau_texte(s.chosen_levels.relaxed, "5%")
           << "</li>\n</ul>\n";
        courbes(os, s);
    }

    if (c.marqueurs != nullptr) {
        os << "<h2>Markers</h2>\n";
        // The marker table goes through a buffer so that its tab-separated text can be turned into
        // cells and escaped.
        std::ostringstream t;
        ecrire_loci(t, *c.marqueurs);
        table_tsv(os, t.str(), "marqueurs");
    }

    os << "<h2>Assignments</h2>\n";
    // The note appears when the page holds fewer rows than there are individuals. The file name is
    // escaped because it comes from the settings.
    if (a.lignes < n)
        os << "<p>The first " << a.lignes << " offspring of " << n << "; "
           << (settings.assignments_file.empty()
                   ? "#assignments writes them all to a file."
                   : "every one is in " + echapper(settings.assignments_file) + ".")
           << "</p>\n";
    // table_tsv takes the first line as the header, so the column names must precede the rows.
    table_tsv(os, std::string(assignments_header) + a.begin, "attributions");

    os << "<h2>Settings</h2>\n<table>\n";
    // Values are looked up now, so the table shows the settings as they stand when the report is
    // written. They are escaped, as a path or other text may hold & or <; the keys are written as
    // they are.
    for (const reglage& r : reglages())
        os << "<tr><th>" << r.cle << "</th><td>" << echapper(valeur(r)) << "</td></tr>\n";
    os << "</table>\n</body>\n</html>\n";
}
