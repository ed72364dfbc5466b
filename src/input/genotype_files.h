// A run on genotype files: the life-history table and the VCF, BCF or PLINK
// set read into the same population as the input table's loader gives, so
// that every later stage is the same.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "input/file_genotypes.h"
#include "input/life_table.h"
#include <parentage/settings.h>

#include "common/messages.h"
#include "input/individual.h"
#include "input/input_text.h"

namespace parentage {

// Whether the settings ask for genotype files (vcf, bed or life).
bool genotype_files_given(const Settings& settings);

// What a run reads from its genotype files, before the settings are fitted
// to it: every individual in population order (the life table's rows, or
// the samples when there is no life table), with its roles and the sample
// that holds its genotype.
struct FileReading {
    LifeTable life; // empty when there is none
    FileGenotypes geno;
    bool has_life = false;
    struct ReadIndividual {
        std::size_t line; // in life.lines (has_life) or geno's samples
        long long sample; // in geno's samples; -1: none
    };
    std::vector<ReadIndividual> individuals;
    // The roles the population has, as the input table's columns would.
    bool has_sex = false, has_birth = false, has_death = false, has_mother = false,
         has_father = false;
};

// Reads the files the settings name (one of vcf and bed, and life if given)
// on up to `threads` threads, warns once about the samples without a row
// and the rows without a sample, and sets the layout settings to those of
// the equivalent input table: id, then sex, birth, death, mother, father
// where there are such roles, then the life table's other columns, then two
// columns per locus.
FileReading read_genotype_files(Settings& settings, int threads, InputCopies& copies,
                                Messages& messages);

// The individuals' file: the life table, or the genotype file.
const std::string& individuals_file(const FileReading& l);

// Individual k of `l`: its identifier, roles and other columns; then its
// genotype, the first loci of its sample as `ind` has room for (all missing
// for a row without a sample).
void fill_individual(const FileReading& l, std::size_t k, Individual& ind);
void fill_genotype(const FileReading& l, std::size_t k, Individual& ind);

// Writes what was read as the equivalent input table (a header line, TAB
// separated, every individual and every locus, "?" for a missing value) to
// `table`, and the parameter-file lines that read it, for the table named
// `name`, to `param`; `settings` as read_genotype_files left them.
void write_table(const FileReading& l, std::ostream& table, std::ostream& param,
                 const std::string& name, const Settings& settings);

} // namespace parentage
