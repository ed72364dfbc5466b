// Reading the rows of the input table: one row into an Individual, with
// what is worth a warning noted in the table's findings.
#pragma once

#include <istream>
#include <string>

#include <parentage/settings.h>

#include "input/individual.h"
#include "input/table_findings.h"
#include "input/table_layout.h"

namespace parentage {

// What one call of read_row found on its line.
enum class RowStatus {
    end_of_table, // end of the table: nothing read
    empty,        // no identifier (empty line or empty first field): line passed over
    complete,     // a row with all the fields the layout needs
    short_row,    // a row with fewer fields: the absent ones are read as empty
};

// Reads one line of the input table into `ind`, which has the size of the
// layout (Individual(loci, other columns)): the settings give the separator
// and the missing-data code. With `seen`, what is worth a warning is noted
// there, at line `line` of the table.
RowStatus read_row(std::istream& file, Individual& ind, const Settings& settings,
                   const TableLayout& layout, TableFindings* seen = nullptr, long long line = 0);

// The value of the leading, optionally signed, decimal number of a text (0
// when there is none), as the table reader reads dates and alleles: white
// space before it is skipped, and digits past the ninth are not added.
// `alone` tells whether the text is that number and nothing else (white
// space around it aside).
int whole_number(const std::string& text, bool& alone);

} // namespace parentage
