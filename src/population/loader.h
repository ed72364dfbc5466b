// The loaders: the input table, or the genotype files with their
// life-history table, read into the population the later stages share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <parentage/run.h>
#include <parentage/settings.h>

#include "common/messages.h"
#include "input/input_text.h"
#include "input/table_layout.h"
#include "population/population.h"

namespace parentage {

// What a loader finds beside the population: a name per locus kept (empty
// where the input names none) and the individuals left out by max_missing,
// in input order.
struct LoadNotes {
    std::vector<std::string> locus_names;
    std::vector<DroppedIndividual> dropped;
};

// Loads the input table settings.input (surveyed already: `layout`, and
// the settings fitted to it) into `pop`: females, then males, then unknown
// sex, each in file order, without the individuals having more than
// max_missing missing alleles. nb receives the three counts. What the rows
// read hold that is worth a warning is written at the end
// (table_findings.h). The table is read `block` characters a thread at a
// time (0: 8 MiB); the result is the same for every value and thread count.
void load_table(const Settings& settings, const TableLayout& layout, InputCopies& copies,
                Messages& messages, std::vector<Individual>& pop, int nb[3], std::size_t block = 0,
                LoadNotes* notes = nullptr);

// Reads the genotype files the settings name and their life-history table,
// fits nb_loci and pop_size to them as the table's survey does (each follows
// the files unless the parameter file or the command line gave it), and
// fills `pop` and `nb` as load_table does.
void load_genotype_files(Settings& settings, InputCopies& copies, Messages& messages,
                         std::vector<Individual>& pop, int nb[3], LoadNotes* notes = nullptr);

// Takes the individuals given in memory as the population, as a table of
// the same individuals would give it: the layout settings follow the
// roles the arrays have, nb_loci and pop_size follow the arrays unless
// given (with the survey's messages), and `pop` and `nb` are filled as
// load_table does. An individual whose genotype is not 2 * loci alleles
// long stops the run. With `take` (the same arrays, not const), the
// individuals are moved out of them rather than copied.
void load_arrays(Settings& settings, const GenotypeArrays& arrays, Messages& messages,
                 std::vector<Individual>& pop, int nb[3], LoadNotes* notes = nullptr,
                 GenotypeArrays* take = nullptr);

} // namespace parentage
