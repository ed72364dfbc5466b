/*
 * Turns the column settings into an array of roles indexed by column, and derives the name of a
 * locus from the headers of its two allele columns.
 */
#include "input/table_layout.h"

#include <cctype>

#include <parentage/error.h>

namespace parentage {

TableLayout layout_from(const Settings& settings) {
    TableLayout t;
    const int columns[5] = {settings.sex_column, settings.birth_column, settings.death_column,
                            settings.mother_column, settings.father_column};
    for (int r = 0; r < 5; ++r) {
        const int c = columns[r];
        if (c == 0) continue;
        if (c < 2 || c > 6) throw Error("\nBad list of columns\n");
        // The settings stand in the array in the order of the role codes, so r + 2 is the code: a
        // birth column of 3 has r = 1 and puts 3 at index 1.
        t.column_roles[c - 2] = r + 2;
        ++t.leading_columns;
    }
    return t;
}

std::string locus_name(const std::string& first, const std::string& second) {
    if (first == second) return first;
    std::size_t common = 0;
    while (common < first.size() && common < second.size() && first[common] == second[common])
        ++common;
    // Columns numbered on (a1 and a2, mk12 and mk13): the common part is
    // no name of the locus.
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (common > 0 && common < first.size() && common < second.size() && digit(first[common]) &&
        digit(second[common]) &&
        (digit(first[common - 1]) || std::isalpha(static_cast<unsigned char>(first[common - 1]))))
        return first;
    // rs12_1 and rs12_2 arrive here with "rs12_" in common, as the "_" before the differing digits
    // is neither letter nor digit, and the loop takes it off.
    std::string name = first.substr(0, common);
    while (!name.empty() && (name.back() == '_' || name.back() == '.' || name.back() == '-' ||
                             name.back() == ' ' || name.back() == '/'))
        name.pop_back();
    return name.empty() ? first : name;
}

} // namespace parentage
