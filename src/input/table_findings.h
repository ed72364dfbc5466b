// What the row reader notices while it reads the input table: short rows,
// text where a number must be, sex codes that give no sex, identifiers used
// twice. A stretch of lines is read into one `TableFindings`; the stretches of a
// table are put together in line order with `merge`, and the warnings are
// written once from the whole, before the search starts.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/settings.h>

#include "common/messages.h"

namespace parentage {

struct TableLayout;

// Fields that should hold a whole number and hold text: how many, and the
// first one met (smallest line, then column).
struct NumberTexts {
    long long number = 0;
    long long line = 0;
    int column = 0;
    std::string text; // the first such field
    int parsed = 0;   // the value read from it

    void note(long long l, int c, const std::string& t, int v);
    void merge(const NumberTexts& next);
};

struct TableFindings {
    long long lines = 0; // rows read (rows with an identifier)

    long long short_rows = 0; // rows with fewer fields than the layout
    long long first_short = 0;

    NumberTexts dates, alleles;
    std::vector<long long> per_column; // text fields by column (index 0: column 1)

    // Sex column: rows whose code starts with F or M, and every other code
    // (missing ones included) with its count and first line.
    long long sexes = 0;
    struct code {
        long long number = 0;
        long long first_line = 0;
        bool missing = false;
    };
    std::map<std::string, code> codes;

    // Identifiers: the first line of each, and the rows that repeat one.
    std::unordered_map<std::string, long long> first_lines;
    long long duplicates = 0;
    std::string duplicate; // the first repeat: identifier, first line, its line
    long long duplicate_first = 0, duplicate_line = 0;

    // Recorders, called by the row reader for the row at line `l`.
    void record_id(const std::string& id, long long l);
    void sex(const std::string& field, bool missing, long long l);
    void text(NumberTexts& kind, long long l, int column, const std::string& field, int v);
    void short_row(long long l);

    // Adds the findings of `next`, the lines that follow these.
    void merge(const TableFindings& next);

  private:
    // A row at line `l` repeating `id`, first met at line `first_line`.
    void repeats(const std::string& id, long long first_line, long long l);
};

// The warnings of the table `name`, one line per kind of problem, written
// through warn() with the layout and missing-data code of the run.
void warn_findings(const TableFindings& c, const std::string& name, const Settings& settings,
                   const TableLayout& layout, Messages& messages);

} // namespace parentage
