/*
 * Gathers oddities of the input table as counts with their earliest place, then words them as
 * warnings. The recorders fill one object for a stretch of lines; merging adds the counts, picks
 * the earlier places, and uses the maps of first lines to find repeats that span two stretches.
 * Merging has to follow line order, because a stretch merged later is taken to hold the later
 * rows. The warnings need the merged whole, since whether text fills most of a column is judged
 * against all the rows.
 */
#include "input/table_findings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/messages.h"
#include "input/table_layout.h"

namespace parentage {

namespace {
// The earlier of two places; a place of line 0 is none.
bool before(long long l1, int c1, long long l2, int c2) {
    if (l2 == 0) return l1 != 0;
    if (l1 == 0) return false;
    return l1 < l2 || (l1 == l2 && c1 < c2);
}

std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

std::string plural(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}
} // namespace

void NumberTexts::note(long long l, int c, const std::string& t, int v) {
    // The count goes up whether or not the place is kept. Places are compared rather than taken in
    // order of arrival, so the calls may come in any order.
    if (number++ == 0 || before(l, c, line, column)) {
        line = l;
        column = c;
        text = t;
        parsed = v;
    }
}

void NumberTexts::merge(const NumberTexts& next) {
    // An empty `next` has no place or text to offer; past this point both are set.
    if (next.number == 0) return;
    if (number == 0 || before(next.line, next.column, line, column)) {
        line = next.line;
        column = next.column;
        text = next.text;
        parsed = next.parsed;
    }
    number += next.number;
}

void TableFindings::repeats(const std::string& id, long long first_line, long long l) {
    // Keeps the repeat whose own line is smallest, whatever the order of the calls; merge relies
    // on this when it walks an unordered map.
    if (duplicate_line != 0 && duplicate_line < l) return;
    duplicate = id;
    duplicate_first = first_line;
    duplicate_line = l;
}

void TableFindings::record_id(const std::string& id, long long l) {
    ++lines;
    const auto [it, inserted] = first_lines.emplace(id, l);
    if (inserted) return;
    ++duplicates;
    repeats(id, it->second, l);
}

void TableFindings::sex(const std::string& field, bool missing, long long l) {
    // Missing is asked first, so a missing-data code that itself starts with F or M gives no sex.
    // Case matters and just the first letter counts: "Female" is a sex, "f" is not.
    if (!missing && (field[0] == 'F' || field[0] == 'M')) {
        ++sexes;
        return;
    }
    code& c = codes[field];
    if (c.number++ == 0 || l < c.first_line) c.first_line = l;
    c.missing = missing;
}

void TableFindings::text(NumberTexts& kind, long long l, int column, const std::string& field,
                         int v) {
    kind.note(l, column, field, v);
    // Columns count from 1, the vector from 0: text in column 4 grows an empty vector to four
    // entries and raises the last. Its length therefore follows the last column that had text, not
    // the width of the table.
    const std::size_t i = static_cast<std::size_t>(column - 1);
    if (per_column.size() <= i) per_column.resize(i + 1, 0);
    ++per_column[i];
}

void TableFindings::short_row(long long l) {
    if (short_rows++ == 0 || l < first_short) first_short = l;
}

void TableFindings::merge(const TableFindings& next) {
    lines += next.lines;
    // Has to come before the addition below, because short_rows == 0 is what tells that no line is
    // held yet.
    if (next.short_rows > 0 && (short_rows == 0 || next.first_short < first_short))
        first_short = next.first_short;
    short_rows += next.short_rows;

    dates.merge(next.dates);
    alleles.merge(next.alleles);
    if (per_column.size() < next.per_column.size()) per_column.resize(next.per_column.size());
    for (std::size_t i = 0; i < next.per_column.size(); ++i) per_column[i] += next.per_column[i];

    sexes += next.sexes;
    for (const auto& [text, s] : next.codes) {
        code& c = codes[text];
        // A code new to this object has just been made with count 0, the sign to take the other
        // line over, so the count may be added only afterwards.
        if (c.number == 0 || s.first_line < c.first_line) c.first_line = s.first_line;
        c.number += s.number;
        c.missing = s.missing;
    }

    // Every repeat inside `next` stays one, and each identifier of `next`
    // already seen here adds one, at its first row in `next`. The first
    // repeat is the one of the smallest line: a repeat inside `next` whose
    // identifier was seen here comes after that identifier's first row in
    // `next`, so it never is, and its first line in `next` stands.
    long long added = next.duplicates;
    if (next.duplicates > 0) repeats(next.duplicate, next.duplicate_first, next.duplicate_line);
    for (const auto& [id, l] : next.first_lines) {
        const auto [it, inserted] = first_lines.emplace(id, l);
        if (inserted) continue;
        ++added;
        repeats(id, it->second, l);
    }
    duplicates += added;
}

namespace {
// Columns of one kind (dates: up to leading_columns; alleles: after it) whose fields
// are text in most of the rows read: how many, and the first.
struct Majority {
    int columns = 0;
    int first_line = 0;
};

Majority text_columns(const TableFindings& c, bool dates, const TableLayout& layout) {
    Majority m;
    for (std::size_t i = 0; i < c.per_column.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        if ((column <= layout.leading_columns) != dates) continue;
        // Strictly more than half: with 10 rows, 5 text fields are passed over and 6 count.
        // Doubling the count avoids rounding lines / 2.
        if (2 * c.per_column[i] <= c.lines) continue;
        if (m.columns++ == 0) m.first_line = column;
    }
    return m;
}

void warn_texts(const TableFindings& c, const std::string& name, bool dates,
                const Settings& settings, const TableLayout& layout, Messages& messages) {
    const NumberTexts& t = dates ? c.dates : c.alleles;
    if (t.number == 0) return;
    std::string m = std::string("\nText in ") + (dates ? "date" : "allele") + " fields of " + name +
                    ": " + std::to_string(t.number) + ", the first at line " +
                    std::to_string(t.line) + ", column " + std::to_string(t.column) + " (" +
                    cite(t.text) + (dates ? ", read as " : ", read as allele ") +
                    std::to_string(t.parsed) + ")" +
                    (dates ? "; a date must be a whole number, and such a field is read as the "
                             "number it starts with (0 when none)"
                           : "; such a field is read as the number it starts with (0 when none) "
                             "and counts as a typed allele") +
                    ". Write missing values as " + cite(settings.missing_code) +
                    " or set #missing_data to the table's code";
    const Majority maj = text_columns(c, dates, layout);
    if (maj.columns > 0) {
        const int total = dates ? (settings.birth_column != 0) + (settings.death_column != 0)
                                : 2 * settings.locus_count;
        m += "; text fills most of " + std::to_string(maj.columns) + " of the " +
             std::to_string(total) + (dates ? " date" : " allele") +
             " columns (the first: column " + std::to_string(maj.first_line) +
             "): check that code and the layout (" +
             (dates ? "#separator, #birth_col, #death_col)"
                    : "one column per allele, #separator, #nb_other_col)");
    }
    messages.warn(m + "\n");
}

void warn_sexes(const TableFindings& c, const std::string& name, const Settings& settings,
                Messages& messages) {
    if (settings.sex_column == 0 || c.lines == 0) return;
    // With F or M in the column, only the codes that are not missing are
    // worth a word; without, every code seen.
    const bool none = c.sexes == 0;
    struct seen {
        const std::string* text;
        long long number, first_line;
    };
    std::vector<seen> list;
    long long individuals = 0, first_line = 0;
    for (const auto& [text, s] : c.codes) {
        // If no row gives a sex, the missing code stays in the list too, so that a column filled
        // with it is reported rather than passed over in silence.
        if (!none && s.missing) continue;
        list.push_back({&text, s.number, s.first_line});
        individuals += s.number;
        if (first_line == 0 || s.first_line < first_line) first_line = s.first_line;
    }
    // Empty when some rows gave a sex and the others, if there were some, held a missing value:
    // nothing to warn about.
    if (list.empty()) return;
    std::sort(list.begin(), list.end(), [](const seen& a, const seen& b) {
        return a.number != b.number ? a.number > b.number : a.first_line < b.first_line;
    });
    std::string codes;
    for (std::size_t i = 0; i < list.size() && i < 5; ++i)
        codes +=
            (i > 0 ? ", " : "") + cite(*list[i].text) + " (" + std::to_string(list[i].number) + ")";
    if (list.size() > 5) codes += ", and " + std::to_string(list.size() - 5) + " more codes";
    const std::string column =
        " the sex column of " + name + " (column " + std::to_string(settings.sex_column) + "): ";
    if (none)
        messages.warn(
            "\nNo F and no M in" + column + "codes " + codes +
            "; every individual is of unknown sex and is tried both as mother and as father. "
            "Write the sexes as F and M, or set #sexe_col=0 if the table has no sex column\n");
    else
        messages.warn(
            "\nOther sex codes in" + column + codes + ", the first at line " +
            std::to_string(first_line) + "; these codes give unknown sex (" +
            plural(individuals, "individual") +
            "), as only a code starting with F or M gives a sex. Write the sexes as F and M, "
            "and missing ones as " +
            cite(settings.missing_code) + "\n");
}
} // namespace

// Each kind stays silent when its count is zero, so a table without findings writes nothing.
void warn_findings(const TableFindings& c, const std::string& name, const Settings& settings,
                   const TableLayout& layout, Messages& messages) {
    if (c.short_rows > 0)
        messages.warn("\nShort rows in " + name + ": " + std::to_string(c.short_rows) +
                      ", the first at line " + std::to_string(c.first_short) +
                      "; their missing fields are read as missing values\n");
    warn_texts(c, name, true, settings, layout, messages);
    warn_texts(c, name, false, settings, layout, messages);
    warn_sexes(c, name, settings, messages);
    if (c.duplicates > 0)
        messages.warn("\nDuplicate identifiers in " + name + ": " + plural(c.duplicates, "row") +
                      " repeating an earlier row's identifier, the first " + cite(c.duplicate) +
                      " (lines " + std::to_string(c.duplicate_first) + " and " +
                      std::to_string(c.duplicate_line) +
                      "); each row stays an individual of its own, and a parent declared by that "
                      "identifier is the first of them in the population. Give every row its own "
                      "identifier\n");
}

} // namespace parentage
