#include "input/table_survey.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <parentage/error.h>

#include "common/text_fields.h"
#include "settings/settings.h"

namespace parentage {

namespace {
// Columns of the first data row, counted as the row reader reads them.
long long count_columns(std::streambuf& sb, char separator) {
    int c;
    long long n = 0;
    if (separator == ' ') {
        bool in_field = false;
        while ((c = next_char(sb)) != '\n' && c != end_of_stream) {
            if (c == ' ')
                in_field = false;
            else if (!in_field) {
                in_field = true;
                ++n;
            }
        }
        return n > 0 ? n : 1;
    }
    const int s = static_cast<unsigned char>(separator);
    while ((c = next_char(sb)) != '\n' && c != end_of_stream)
        if (c == s) ++n;
    return n + 1;
}

// The fields of the header line, split as the row reader splits a row (a
// blank separator: runs of blanks count as one), blanks around a field
// left out.
std::vector<std::string> header_fields(std::streambuf& sb, char separator) {
    std::vector<std::string> fields(1);
    int c;
    while ((c = next_char(sb)) != '\n' && c != end_of_stream) {
        if (c == static_cast<unsigned char>(separator)) {
            if (separator != ' ' || !fields.back().empty()) fields.emplace_back();
            continue;
        }
        fields.back().push_back(static_cast<char>(c));
    }
    if (separator == ' ' && fields.size() > 1 && fields.back().empty()) fields.pop_back();
    for (std::string& f : fields) {
        const std::size_t b = f.find_first_not_of(' ');
        f = b == std::string::npos ? std::string() : f.substr(b, f.find_last_not_of(' ') - b + 1);
    }
    return fields;
}

// The separator in force, as a message names it.
std::string separator_name(char separator) {
    switch (separator) {
    case '\t':
        return "tab";
    case ' ':
        return "esp (blanks)";
    case '\0':
        return "NUL (#separator= with no value)";
    default:
        return std::string("\"") + separator + "\"";
    }
}

// Lines holding at least one character before their line end, a line end
// being \n, \r\n, or \r at the very end (as next_char reads them). Read in
// blocks, each line end found with memchr.
long long count_rows(std::streambuf& sb) {
    long long lines = 0;
    long long length = 0; // characters of the current line so far
    char last = 0;        // its last one
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const std::streamsize n =
            sb.sgetn(block.data(), static_cast<std::streamsize>(block.size()));
        if (n <= 0) break;
        const char* p = block.data();
        const char* const end = p + n;
        while (p < end) {
            const void* q = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (q == nullptr) {
                length += end - p;
                last = end[-1];
                break;
            }
            const char* nl = static_cast<const char*>(q);
            if (nl > p) {
                length += nl - p;
                last = nl[-1];
            }
            if (length - (length > 0 && last == '\r' ? 1 : 0) > 0) ++lines;
            length = 0;
            last = 0;
            p = nl + 1;
        }
    }
    if (length - (last == '\r' ? 1 : 0) > 0) ++lines;
    return lines;
}
} // namespace

void fit_to_input(Settings& settings, const InputShape& shape, Messages& messages) {
    const long long asked = 2LL * settings.locus_count;
    const long long columns = shape.genotype_columns;
    const long long loci = columns > 0 ? columns / 2 : 0;
    // Genotype files decide a count the settings did not give.
    const auto decided = [&](const char* key) {
        return !shape.follow_input || setting_given(settings, key);
    };
    if (asked != columns) {
        messages.note("\nDetected number of columns=" + std::to_string(shape.columns) + "\n");
        if (loci > settings.locus_count && decided("nb_loci"))
            messages.warn("Only " + std::to_string(settings.locus_count) + " of the " +
                          std::to_string(loci) + " loci of " + shape.loci_source +
                          " are used; set #nb_loci=" + std::to_string(loci) + " to use them all\n");
    }
    const long long rows = shape.rows;
    if (rows != settings.population_size) {
        messages.note("\nDetected population size=" + std::to_string(rows) + "\n");
        if (rows > settings.population_size && decided("pop_size"))
            messages.warn("Only the first " + std::to_string(settings.population_size) +
                          " of the " + std::to_string(rows) + " " + shape.rows_word + " of " +
                          shape.rows_source + " are read; set #pop_size=" + std::to_string(rows) +
                          " to read them all\n");
    }
    if (rows < settings.population_size ||
        (rows > settings.population_size && !decided("pop_size"))) {
        settings.population_size = static_cast<int>(rows);
        messages.note("Using " + std::to_string(settings.population_size) + " individuals\n");
    }
    if (asked > columns || (loci > settings.locus_count && !decided("nb_loci"))) {
        // Loci asked for and not one in the input: most likely the wrong
        // separator, and a run would pair every date-compatible individual.
        if (settings.locus_count > 0 && rows > 0 && columns < 2) throw Error(shape.no_loci_message);
        settings.locus_count = static_cast<int>(loci);
        messages.console("Using " + std::to_string(settings.locus_count) + " loci\n", true);
    }
    // Other columns the table does not hold would only be written empty,
    // each on every line of every result file.
    if (shape.columns_after_roles >= 0 && settings.other_columns > shape.columns_after_roles) {
        settings.other_columns = static_cast<int>(shape.columns_after_roles);
        messages.warn("Using " + std::to_string(settings.other_columns) + " other columns\n");
    }
}

TableLayout survey_table(Settings& settings, InputCopies& copies, Messages& messages) {
    InputText file(settings.input, copies);
    if (!file.is_open())
        throw Error("\nCouln't open input file\n" + settings.input + ": " +
                    closed_reason(settings.input) + "\n");
    TableLayout layout = layout_from(settings);

    std::streambuf& sb = *file.stream().rdbuf();
    if (const std::string problem = text_form_problem(sb, settings.input, settings.separator);
        !problem.empty())
        throw Error(problem);
    skip_bom(sb);
    if (settings.header != 0) layout.column_names = header_fields(sb, settings.separator);
    const long long first_row_columns = count_columns(sb, settings.separator);
    layout.first_row_columns = first_row_columns;

    sb.pubseekpos(0);
    skip_bom(sb);
    if (settings.header != 0) skip_line(sb);

    InputShape shape;
    shape.loci_source = shape.rows_source = settings.input;
    shape.rows_word = "rows";
    shape.rows = count_rows(sb);
    shape.columns = first_row_columns;
    shape.genotype_columns = first_row_columns - layout.leading_columns - settings.other_columns;
    shape.columns_after_roles = std::max(first_row_columns - layout.leading_columns, 0LL);
    const std::string row_columns =
        std::to_string(first_row_columns) + (first_row_columns == 1 ? " column" : " columns");
    if (settings.other_columns > 0 && settings.other_columns >= shape.columns_after_roles)
        // The other columns take every column the row has after the roles:
        // the separator is not to blame.
        shape.no_loci_message =
            "\nNo genotype columns in " + settings.input + ": its first data row has " +
            row_columns + ", and the " + std::to_string(settings.other_columns) +
            " other columns of #nb_other_col take every one after the identifier and the role "
            "columns. The run stops: set #nb_other_col to the number of columns between the "
            "roles and the genotype, or #nb_loci=0 for a run on dates alone\n";
    else
        shape.no_loci_message =
            "\nNo genotype columns in " + settings.input + ": its first data row has " +
            row_columns + " with the separator " + separator_name(settings.separator) +
            ", and the genotype would start at column " +
            std::to_string(layout.first_allele_column(settings)) +
            ". The run stops: set #separator to the table's separator (tab, esp or the "
            "character), or #nb_loci=0 for a run on dates alone\n";
    fit_to_input(settings, shape, messages);
    return layout;
}

} // namespace parentage
