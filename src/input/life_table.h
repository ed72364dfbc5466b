// The life-history table read beside a genotype file: one row per
// individual, a header naming the columns in any order. `id` is required;
// `sex`, `birth`, `death`, `mother` and `father` fill those roles; every
// other column is copied to the results as the input table's other columns
// are. TAB-, comma- or semicolon-separated (the header tells which), the input table's
// codes: F and M, the missing-data code or an empty field, whole-number
// dates.
#pragma once

#include <string>
#include <vector>

#include <parentage/settings.h>

#include "common/messages.h"
#include "input/input_text.h"

namespace parentage {

struct LifeTable {
    std::string name; // the file, as the messages name it
    // Which roles the table has a column for.
    bool has_sex = false, has_birth = false, has_death = false, has_mother = false,
         has_father = false;
    std::vector<std::string> others; // names of the other columns, in header order

    struct line {
        std::string id;
        char sex = 'N';
        double birth = -1.0, death = -1.0;
        std::string mother = "NA", father = "NA";
        std::vector<std::string> others;
        long long line_number = 0; // line of the file
    };
    std::vector<line> lines; // in file order
};

// Reads the life-history table `name`. A table that cannot be opened, a
// header without `id` or naming a role twice, a row with more fields than
// the header, a row without an identifier and an identifier given twice stop
// the run (`Error`, naming the file and the line). Short rows, text in date
// fields and sex codes other than F and M are warned about once each.
LifeTable read_life_table(const std::string& name, const Settings& settings, InputCopies& copies,
                          Messages& messages);

} // namespace parentage
