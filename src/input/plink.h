// PLINK 1 binary genotype sets: PREFIX.bed (SNP-major 2-bit calls),
// PREFIX.bim (one line per variant) and PREFIX.fam (one line per sample).
#pragma once

#include <string>

#include "common/messages.h"
#include "input/file_genotypes.h"
#include "input/input_text.h"

namespace parentage {

// The prefix of a set given as `name`: `name` itself, or `name` without a
// final .bed, .bim or .fam.
std::string plink_prefix(const std::string& name);

// Reads the set of `prefix`; its genotypes stay in the .bed's codes until the
// individuals are made (FileGenotypes::pair). The allele values are
// 1 for the .bim's second allele (A2, the reference allele of a set made
// from a VCF) and 2 for its first (A1). Stops the run (`Error`) on a file
// that cannot be opened, a .bed that is not one (magic bytes), is
// sample-major, or whose size does not fit the .bim's variants and the
// .fam's samples, a .fam or .bim line with too few fields, and a sample
// identifier given twice.
FileGenotypes read_plink(const std::string& prefix, InputCopies& copies, Messages& messages);

} // namespace parentage
