// The results of a run as tables of named columns, one per result file,
// for programs that hold them as data frames (the Python module, the R
// package). A table has the fields of its file, in its order: the files
// with a header line keep their column names; the pair, mother, father and
// without files, which have none, get names here. Identifiers are not
// padded; values keep their full precision (the files round them to 4
// significant digits); a missing value (NA in the files) is marked as
// such; an unknown date (-1 in the files) is missing.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include <parentage/run.h>

namespace parentage {

struct Column {
    enum class Type {
        integer, // `integers`, missing_integer where missing
        real,    // `reals`, NaN where missing
        text,    // `texts`, and `missing` (1 where missing; empty: none is)
        // `individuals`: positions in Results::population, then past its
        // end in Results::dropped (population.size() + k: the k-th
        // individual left out by max_missing); -1 where missing.
        individual,
    };
    static constexpr long long missing_integer = LLONG_MIN;

    std::string name;
    Type type = Type::integer;
    // Whether the column may hold a missing value at all (for a type that
    // has none, such as a count of every row).
    bool nullable = false;
    std::vector<long long> integers;
    std::vector<double> reals;
    std::vector<std::string> texts;
    std::vector<unsigned char> missing;
    std::vector<int> individuals;
};

struct Table {
    std::vector<Column> columns;
    std::size_t rows = 0;
};

// The pair, mother, father and without files. An individual's fields are
// those of its written form: `X`, then `X_birth` and `X_death` when the
// table has those columns, then its other columns as `X_NAME`, X being
// `offspring`, `mother` or `father` and NAME the column's name in
// `other_names` (other_1, other_2, ... when it names none).
//
// pair: the offspring's, the mother's, mother_mismatches,
// mother_shared_alleles, the father's, father_mismatches,
// father_shared_alleles, pair_mismatches, and pair_prob (the likelihood
// search).
// mother: the offspring's, declared_father (when the table has a father
// column: the declared father's id, missing where the file says "unknown"
// or "NA"), the mother's, mismatches, shared_alleles, and prob; father the
// same with the roles swapped. without: offspring.
Table pair_table(const Results& results, const std::vector<std::string>& other_names = {});
Table mother_table(const Results& results, const std::vector<std::string>& other_names = {});
Table father_table(const Results& results, const std::vector<std::string>& other_names = {});
Table without_table(const Results& results);

// The files with a header, with its column names: the assignments (the
// individuals left out by max_missing last, their reason in `confidence`),
// the marker summary (its `locus` a text: the locus number, then "combined";
// made here from the population when the run's settings named no loci
// file, as the run would have made it),
// the rates by threshold, and the pedigree (every individual, parents
// first, then those left out by max_missing, as write_pedigree_file writes
// it; no row without assignments).
Table assignment_table(const Results& results);
Table loci_table(const Results& results);
Table thresholds_table(const Results& results);
Table pedigree_table(const Results& results);

} // namespace parentage
