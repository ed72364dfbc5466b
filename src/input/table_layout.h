// The columns of the input table: which role each of the columns 2 to 6
// holds, as the settings sexe_col, birth_col, death_col, mother_col and
// father_col place them.
#pragma once

#include <string>
#include <vector>

#include <parentage/settings.h>

namespace parentage {

// Role codes of the columns, as the row reader knows them.
enum ColumnRole {
    no_role = 0,
    sex_role = 2,
    birth_role = 3,
    death_role = 4,
    mother_role = 5,
    father_role = 6
};

struct TableLayout {
    int column_roles[5] = {0, 0, 0, 0, 0}; // role code of the columns 2 to 6
    int leading_columns = 1;               // the identifier column and the role columns
    long long first_row_columns = 0;       // of the first data row, as the survey counted them
    // The header line's fields, when the table has one (for the names of
    // the loci).
    std::vector<std::string> column_names;
    // The first genotype column (1-based), after the role and other columns.
    long long first_allele_column(const Settings& settings) const {
        return static_cast<long long>(leading_columns) + settings.other_columns + 1;
    }
};

// The layout the settings give; a role placed outside columns 2 to 6 stops
// the run ("Bad list of columns").
TableLayout layout_from(const Settings& settings);

// The name of a locus from the names of its two columns: what they have in
// common before the letter or number that tells the alleles apart (Ce01a
// and Ce01b, rs12_1 and rs12_2, L3.a and L3.b name Ce01, rs12, L3), the
// name itself when both are the same, else (nothing in common, or columns
// numbered on: a1 and a2, mk12 and mk13) the first column's name.
std::string locus_name(const std::string& first, const std::string& second);

} // namespace parentage
