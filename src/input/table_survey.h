// The survey of the input: what the table (or the genotype files) holds
// against what the settings ask for. One survey for every kind of input:
// the counts are compared, the "Detected ..." lines and the warnings
// written, and the settings fitted to the input (pop_size, nb_loci and
// nb_other_col lowered where it holds less; with genotype files, followed
// unless the parameter file or the command line gave them).
#pragma once

#include <string>

#include <parentage/settings.h>

#include "common/messages.h"
#include "input/input_text.h"
#include "input/table_layout.h"

namespace parentage {

// What an input holds, as the survey compares it with the settings.
struct InputShape {
    std::string loci_source;    // the file the loci come from, as the messages name it
    std::string rows_source;    // the file the individuals come from
    const char* rows_word;      // what they are: "rows" of a table, "individuals" of files
    long long rows = 0;         // individuals
    long long columns = 0;      // columns of the first data row (of the equivalent table)
    long long genotype_columns; // of those, the genotype's (two a locus)
    // The columns after the identifier and the role columns, for the
    // table's other columns; -1: the input decides them (genotype files).
    long long columns_after_roles = -1;
    // Genotype files: the counts follow the input unless given.
    bool follow_input = false;
    // Why the run stops when loci are asked for and the input has none.
    std::string no_loci_message;
};

// Compares `shape` with `settings` and fits the settings to it, with the
// messages of the survey. Throws Error when the run cannot go on.
void fit_to_input(Settings& settings, const InputShape& shape, Messages& messages);

// Surveys the input table settings.input (opened through `copies`): its
// layout, the columns of its first data row and its rows, and fits the
// settings to them. Throws Error when the run cannot go on.
TableLayout survey_table(Settings& settings, InputCopies& copies, Messages& messages);

} // namespace parentage
