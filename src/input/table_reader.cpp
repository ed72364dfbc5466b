#include "input/table_reader.h"

#include <parentage/error.h>

#include "common/text_fields.h"

namespace parentage {

namespace {
// Sex, dates, alleles and other columns keep at most this many characters.
constexpr std::size_t short_max = 8;

bool missing(const std::string& field, const Settings& settings) {
    // Character by character: the fields are a few characters long, and a
    // call of memcmp for each allele of a table cost more than the rest of
    // the test.
    const std::string& code = settings.missing_code;
    if (field.empty()) return true;
    if (field.size() != code.size()) return false;
    for (std::size_t k = 0; k < field.size(); ++k)
        if (field[k] != code[k]) return false;
    return true;
}

// A date or an allele is read one character past its 8 (to tell a longer
// one), and compared with the missing-data code on those 8, as before.
bool missing_number(const std::string& field, const Settings& settings) {
    if (field.size() <= short_max) return missing(field, settings);
    return settings.missing_code.size() == short_max &&
           field.compare(0, short_max, settings.missing_code) == 0;
}

bool blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int whole_number(const std::string& text, bool& alone) {
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (v < 1000000000LL) v = v * 10 + (text[i] - '0');
    alone = i > digits;
    for (; i < text.size(); ++i)
        if (!blank(text[i])) alone = false;
    return static_cast<int>(negative ? -v : v);
}

namespace {

// Reads one line's fields one after the other; once the line has ended every
// further field is empty and nothing more is read.
class FieldReader {
  public:
    FieldReader(std::streambuf& sb, char separator) : sb_(sb), separator_(separator) {}

    const std::string& next(std::size_t max_size) {
        if (end_ != FieldEnd::separator) {
            field_.clear();
            short_ = true;
            return field_;
        }
        end_ = read_field(sb_, separator_, max_size, false, field_);
        // With blanks as separator an empty field only comes from blanks at
        // the end of the line: there was no field left.
        if (separator_ == ' ' && field_.empty()) short_ = true;
        return field_;
    }
    bool at_end_of_file() const { return end_ == FieldEnd::end_of_file; }
    bool short_row() const { return short_; }
    void finish_line() {
        if (end_ == FieldEnd::separator) skip_line(sb_);
    }

  private:
    std::streambuf& sb_;
    char separator_;
    std::string field_;
    FieldEnd end_ = FieldEnd::separator;
    bool short_ = false;
};
} // namespace

RowStatus read_row(std::istream& file, Individual& ind, const Settings& settings,
                   const TableLayout& layout, TableFindings* seen, long long line) {
    FieldReader fields(*file.rdbuf(), settings.separator);
    const std::string& read_id = fields.next(no_limit);
    if (read_id.empty()) {
        if (fields.at_end_of_file()) return RowStatus::end_of_table;
        fields.finish_line();
        return RowStatus::empty;
    }
    ind.id = read_id;
    if (seen != nullptr) seen->record_id(ind.id, line);
    // A date or an allele; text there is noted with its place. A field is
    // read from its first 8 characters; one read longer (by one character)
    // is noted too, its text shown with "...".
    const auto number = [&](const std::string& field, int column,
                            NumberTexts TableFindings::*kind) {
        bool alone;
        if (field.size() > short_max) {
            const std::string kept = field.substr(0, short_max);
            const int v = whole_number(kept, alone);
            if (seen != nullptr) seen->text(seen->*kind, line, column, kept + "...", v);
            return v;
        }
        const int v = whole_number(field, alone);
        if (!alone && seen != nullptr) seen->text(seen->*kind, line, column, field, v);
        return v;
    };
    for (int i = 0; i <= layout.leading_columns - 2; ++i) {
        const int role = layout.column_roles[i];
        const std::string& field = fields.next(role == mother_role || role == father_role ? no_limit
                                               : role == sex_role ? short_max
                                                                  : short_max + 1);
        switch (role) {
        case sex_role:
            ind.sex = missing(field, settings) ? 'N' : field[0];
            if (seen != nullptr) seen->sex(field, missing(field, settings), line);
            break;
        case birth_role:
            ind.birth = missing_number(field, settings)
                            ? -1.0
                            : number(field, i + 2, &TableFindings::dates);
            break;
        case death_role:
            ind.death = missing_number(field, settings)
                            ? -1.0
                            : number(field, i + 2, &TableFindings::dates);
            break;
        case mother_role:
            ind.mother = missing(field, settings) ? "NA" : field;
            break;
        case father_role:
            ind.father = missing(field, settings) ? "NA" : field;
            break;
        default:
            throw Error("\nBad list of columns\n");
        }
    }
    for (std::string& a : ind.other) a = fields.next(short_max);
    // Within int: the survey has fitted the other columns to the table.
    const int first_allele_column = static_cast<int>(layout.first_allele_column(settings));
    // The alleles are parsed into one buffer per thread, then coded at once.
    thread_local std::vector<int> alleles;
    alleles.assign(ind.genotype.size(), -1);
    for (std::size_t i = 0; i < alleles.size(); ++i) {
        const std::string& field = fields.next(short_max + 1);
        if (!missing_number(field, settings)) {
            alleles[i] =
                number(field, first_allele_column + static_cast<int>(i), &TableFindings::alleles);
            --ind.missing_alleles;
        }
    }
    ind.genotype = alleles;
    const bool short_row = fields.short_row();
    fields.finish_line();
    if (short_row && seen != nullptr) seen->short_row(line);
    return short_row ? RowStatus::short_row : RowStatus::complete;
}

} // namespace parentage
