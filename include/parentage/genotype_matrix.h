// Genotypes held in memory as a matrix, the way R and Python users hold
// them, read into the individuals of a run (GenotypeArrays): a matrix of
// individuals by columns, with the ids of its rows, and the life history of
// the individuals as a table of named columns (a data frame).
//
//     parentage::GenotypeMatrix m;           // 0/1/2 counts, one column per SNP
//     m.data = counts.data();
//     m.type = parentage::MatrixElement::int8;
//     m.rows = n; m.columns = snps;
//     m.row_step = snps; m.column_step = 1;  // row-major
//     m.ids = ids;
//     parentage::GenotypeArrays a = parentage::read_genotype_matrix(m, &life, settings, sink);
//     options.arrays = &a;
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <parentage/messages.h>
#include <parentage/run.h>
#include <parentage/settings.h>

namespace parentage {

// How the columns of a matrix hold the loci.
enum class GenotypeCoding {
    // One column per SNP: the copies (0, 1 or 2) of its second allele, as
    // PLINK's --recode A and the R pedigree packages hold them. 0 reads as
    // the alleles 1 1, 1 as 1 2, 2 as 2 2.
    allele_counts,
    // Two columns per locus: the codes of its two alleles (whole numbers,
    // as the input table holds them).
    allele_pairs,
};

// The element type of a matrix's values.
enum class MatrixElement {
    int8,
    uint8,
    int16,
    uint16,
    int32,
    uint32,
    int64,
    uint64,
    float32,
    float64
};

// A matrix of individuals (rows) by columns held by the caller: the value
// of row r and column c is at data[r * row_step + c * column_step]. A value
// that is NaN (R's NA too), negative (-9, -1), or equal to the settings'
// missing_data code when that is a whole number, is missing.
struct GenotypeMatrix {
    const void* data = nullptr;
    MatrixElement type = MatrixElement::float64;
    long long rows = 0, columns = 0;
    long long row_step = 0, column_step = 0; // in elements
    GenotypeCoding coding = GenotypeCoding::allele_counts;
    std::vector<std::string> ids; // one per row
    // The columns' names (a data frame's), one per column, or none: the
    // loci are named from them as from an input table's header (a SNP by
    // its column; a locus of two allele codes by what its two columns'
    // names have in common, Ce01a and Ce01b naming Ce01).
    std::vector<std::string> column_names;
};

// A column of a life-history table held in memory: numbers (NaN where
// missing) or texts (empty, or the missing_data code, where missing; or
// marked in `missing`).
struct LifeColumn {
    std::string name;
    bool numeric = false;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    std::vector<unsigned char> missing; // texts: 1 where missing (empty: none marked)
    std::size_t size() const { return numeric ? numbers.size() : texts.size(); }
};

// The individuals of a matrix: with a life-history table, its rows in its
// order, matched with the matrix's rows by id as a run matches a genotype
// file's samples with its life table (a row without a sample has every
// locus missing, a sample without a row is left out, one warning each);
// without one, the matrix's rows, with no roles.
//
// The table's columns are named, in any case, as the life-history table's
// (`id`, `sex`, `birth`, `death`, `mother`, `father`; a text sex is F or M,
// as in the input table) or as the R pedigree packages name them (`ID`,
// `Sex` as a number: 1 female, 2 male, 3 unknown, 4 hermaphrodite, which
// may be either parent; `BirthYear`, and `BY.min`, `BY.max` for a birth
// known to a year; `YearLast`, the last year of possible reproduction, as
// the death). Any other column is copied to the results. Dates are whole
// numbers.
//
// Throws Error, naming the row and the value, for a matrix whose columns do
// not make loci, a value that is not an allele count (or code), an id
// missing, given twice or holding a TAB or a line end, a table without an
// id column, with two columns for one role or with columns of different
// lengths. `cancel` stops the reading as it stops a run.
GenotypeArrays read_genotype_matrix(const GenotypeMatrix& matrix,
                                    const std::vector<LifeColumn>* life, const Settings& settings,
                                    MessageSink& sink, const std::atomic<bool>* cancel = nullptr);

} // namespace parentage
