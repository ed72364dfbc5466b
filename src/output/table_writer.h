// The genotype files a run would read (the VCF/BCF or PLINK set the settings
// name, with their life-history table), written as the equivalent input
// table, for `parentage convert`.
#pragma once

#include <cstddef>
#include <string>

#include <parentage/settings.h>

#include "common/messages.h"

namespace parentage {

struct ConvertedTable {
    std::string param_lines; // the parameter-file lines that read the table
    std::size_t individuals = 0, loci = 0;
};

// Writes the table to `output` (never one of the files read), beside its
// final name and renamed once complete, so that a failed conversion leaves
// no half table and an earlier one intact. Throws Error.
ConvertedTable convert_to_table(Settings& settings, const std::string& output, Messages& messages);

} // namespace parentage
