/*
 * Turns a life-history table into a LifeTable in one pass over its rows. The header line fixes the
 * separator and gives each column a role; later rows are split the same way and their fields go by
 * position to the matching members, so roles and fields must have equal length before the switch.
 * Structural problems throw at once. Short rows, text in dates and unfamiliar sex codes are
 * counted along with the place of the first one, and each kind gives one warning after the last
 * row, so a table that throws gives none of them.
 */
#include "input/life_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/error.h>

#include "common/text_fields.h"
#include "input/table_reader.h"

namespace parentage {

namespace {
// Sex, dates and other columns keep at most this many characters, as in the
// input table.
constexpr std::size_t short_max = 8;

// other must stay last: its value, 6, is the number of named roles and sizes the counters in
// read_life_table.
enum role { id, sex, birth, death, mother, father, other };

std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

// Carriage returns go as well, so files with CRLF line ends read the same. Tabs stay, so a row of
// bare tabs does not count as blank.
std::string trimmed(const std::string& t) {
    std::size_t d = 0, f = t.size();
    while (d < f && (t[d] == ' ' || t[d] == '\r')) ++d;
    while (f > d && (t[f - 1] == ' ' || t[f - 1] == '\r')) --f;
    return t.substr(d, f - d);
}

// Gives at least one field and keeps empty ones: "a,,b" gives three and "a," gives two. Quotes
// have no meaning here, so a separator inside them still splits.
void split(const std::string& line, char sep, std::vector<std::string>& fields) {
    fields.clear();
    std::size_t d = 0;
    for (;;) {
        const std::size_t f = line.find(sep, d);
        fields.push_back(trimmed(line.substr(d, f == std::string::npos ? f : f - d)));
        if (f == std::string::npos) return;
        d = f + 1;
    }
}

bool is_missing(const std::string& field, const std::string& missing_code) {
    return field.empty() || field == missing_code;
}

std::string lower_case(std::string t) {
    // tolower is undefined for most negative values, which a plain char can hold for bytes above
    // 127.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Case is ignored, so ID and Id both name the id column; a name not in the map, even an empty one,
// becomes other.
role role_of(const std::string& name) {
    static const std::map<std::string, role> roles = {{"id", id},         {"sex", sex},
                                                      {"birth", birth},   {"death", death},
                                                      {"mother", mother}, {"father", father}};
    const auto it = roles.find(lower_case(name));
    return it == roles.end() ? other : it->second;
}
} // namespace

LifeTable read_life_table(const std::string& name, const Settings& settings, InputCopies& copies,
                          Messages& messages) {
    const std::string& missing_code = settings.missing_code;
    const auto missing = [&](const std::string& field) { return is_missing(field, missing_code); };
    LifeTable t;
    t.name = name;
    InputText source(name, copies);
    if (!source.is_open())
        throw Error("\nCouln't open input file\n" + name + ": " + closed_reason(name) + "\n");
    std::istream& file = source.stream();
    if (const std::string problem = text_form_problem(*file.rdbuf(), name, '\t'); !problem.empty())
        throw Error(problem);
    skip_bom(*file.rdbuf());

    std::string line;
    if (!std::getline(file, line) || trimmed(line).empty())
        throw Error("\n" + name + ": no header line; the life-history table's first line names " +
                    "its columns (id, and any of sex, birth, death, mother, father)\n");
    // The separator: TAB if the header holds one, else a comma, else a
    // semicolon (as spreadsheets of some locales write).
    char sep = '\t';
    // The header id,sex;x is split at the comma. With none of the three present, sep stays TAB and
    // the table has one column.
    for (const char c : {'\t', ',', ';'})
        if (line.find(c) != std::string::npos) {
            sep = c;
            break;
        }
    std::vector<std::string> fields;
    split(line, sep, fields);
    std::vector<role> roles;
    std::vector<int> seen_values(other, 0);
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const role r = role_of(fields[c]);
        roles.push_back(r);
        // Handled before the counters, which have no slot for other; such columns may therefore
        // share a name.
        if (r == other) {
            t.others.push_back(fields[c]);
            continue;
        }
        if (seen_values[r]++ > 0)
            throw Error("\n" + name + ", line 1: the header names the column " + cite(fields[c]) +
                        " twice\n");
    }
    if (seen_values[id] == 0)
        throw Error("\n" + name + ", line 1: no id column in the header (" +
                    std::to_string(fields.size()) + (fields.size() == 1 ? " column" : " columns") +
                    ", the first " + cite(fields[0]) +
                    "); the life-history table needs a column named id, whose identifiers are "
                    "matched with the genotype file's samples\n");
    t.has_sex = seen_values[sex] > 0;
    t.has_birth = seen_values[birth] > 0;
    t.has_death = seen_values[death] > 0;
    t.has_mother = seen_values[mother] > 0;
    t.has_father = seen_values[father] > 0;

    // What is worth a warning, told once for the whole table.
    long long short_rows = 0, first_short = 0;
    long long texts = 0, text_line = 0;
    std::size_t text_column = 0;
    std::string text;
    int text_value = 0;
    std::map<std::string, std::pair<long long, long long>> codes; // count, first line
    std::unordered_map<std::string, long long> first_lines;

    for (long long line_number = 2; std::getline(file, line); ++line_number) {
        if (trimmed(line).empty()) continue;
        split(line, sep, fields);
        if (fields.size() > roles.size())
            throw Error("\n" + name + ", line " + std::to_string(line_number) + ": " +
                        std::to_string(fields.size()) + " fields, but the header names " +
                        std::to_string(roles.size()) + " columns\n");
        if (fields.size() < roles.size()) {
            if (short_rows++ == 0) first_short = line_number;
            // The added fields are empty strings, which missing() accepts, so a short row needs no
            // case of its own below.
            fields.resize(roles.size());
        }
        LifeTable::line l;
        l.line_number = line_number;
        for (std::size_t c = 0; c < roles.size(); ++c) {
            const std::string& field = fields[c];
            const auto date = [&]() -> double {
                if (missing(field)) return -1.0;
                // Read from its first 8 characters, as in the table; a
                // longer one is noted, shown with "...".
                const std::string short_text = field.substr(0, short_max);
                bool alone;
                const int v = whole_number(short_text, alone);
                // The cut can hide what makes a field too long: 1234567890 is tried as 12345678,
                // which looks whole, so the length decides here.
                if (field.size() > short_max) alone = false;
                if (!alone && texts++ == 0) {
                    text_line = line_number;
                    text_column = c + 1;
                    text = short_text + (field.size() > short_max ? "..." : "");
                    text_value = v;
                }
                return v;
            };
            switch (roles[c]) {
            case id:
                l.id = field;
                break;
            case sex:
                // field[0] exists because missing() also covers the empty field. Only the first
                // character counts, and its case matters: Female gives F, while female gives f,
                // which sex_group takes as unknown.
                l.sex = missing(field) ? 'N' : field[0];
                if (!missing(field) && l.sex != 'F' && l.sex != 'M') {
                    auto& [number, first_line] = codes[field.substr(0, short_max)];
                    if (number++ == 0) first_line = line_number;
                }
                break;
            case birth:
                l.birth = date();
                break;
            case death:
                l.death = date();
                break;
            case mother:
                // A missing parent is stored as NA whatever the table's own code is; identifiers
                // are kept at full length, unlike the other columns.
                l.mother = missing(field) ? "NA" : field;
                break;
            case father:
                l.father = missing(field) ? "NA" : field;
                break;
            case other:
                // Added in column order, so entry i belongs to the name at t.others[i]. A missing
                // code is copied as it stands.
                l.others.push_back(field.substr(0, short_max));
                break;
            }
        }
        if (l.id.empty())
            throw Error("\n" + name + ", line " + std::to_string(line_number) +
                        ": no identifier in the id column\n");
        // emplace leaves an existing entry alone, so it->second is still the line of the first
        // use. This must run before l is moved into t.lines, as l.id is needed here.
        const auto [it, inserted] = first_lines.emplace(l.id, line_number);
        if (!inserted)
            throw Error("\nDuplicate identifier in " + name + ": " + cite(l.id) + " at lines " +
                        std::to_string(it->second) + " and " + std::to_string(line_number) +
                        "; every individual needs its own identifier to be matched with the "
                        "genotype file's samples\n");
        t.lines.push_back(std::move(l));
    }

    if (short_rows > 0)
        messages.warn("\nShort rows in " + name + ": " + std::to_string(short_rows) +
                      ", the first at line " + std::to_string(first_short) +
                      "; their missing fields are read as missing values\n");
    if (texts > 0)
        messages.warn("\nText in date fields of " + name + ": " + std::to_string(texts) +
                      ", the first at line " + std::to_string(text_line) + ", column " +
                      std::to_string(text_column) + " (" + cite(text) + ", read as " +
                      std::to_string(text_value) +
                      "); a date must be a whole number, and such a field is read as the number it "
                      "starts with (0 when none). Write missing values as " +
                      cite(settings.missing_code) + " or set #missing_data to the table's code\n");
    if (!codes.empty()) {
        std::vector<std::pair<std::string, std::pair<long long, long long>>> list(codes.begin(),
                                                                                  codes.end());
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.second.first != b.second.first ? a.second.first > b.second.first
                                                    : a.second.second < b.second.second;
        });
        long long individuals = 0, first_line = 0;
        for (const auto& [code, v] : list) {
            individuals += v.first;
            if (first_line == 0 || v.second < first_line) first_line = v.second;
        }
        std::string code_text;
        for (std::size_t i = 0; i < list.size() && i < 5; ++i)
            code_text += (i > 0 ? ", " : "") + cite(list[i].first) + " (" +
                         std::to_string(list[i].second.first) + ")";
        // Seven codes give five in full and then "and 2 more codes"; the number of individuals
        // still covers all seven.
        if (list.size() > 5)
            code_text += ", and " + std::to_string(list.size() - 5) + " more codes";
        messages.warn(
            "\nOther sex codes in the sex column of " + name + ": " + code_text +
            ", the first at line " + std::to_string(first_line) +
            "; these codes give unknown sex (" + std::to_string(individuals) +
            (individuals == 1 ? " individual" : " individuals") +
            "), as only a code starting with F or M gives a sex. Write the sexes as F and M, "
            "and missing ones as " +
            cite(settings.missing_code) + "\n");
    }
    return t;
}

} // namespace parentage
