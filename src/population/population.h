// Individuals and the population: the record of one table row, its reading
// and writing, the loader that orders the population by sex, and the lookup
// of an individual by its identifier.
#pragma once

#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

namespace parentage {

struct TableFindings;

// What one call of individu::lire found on its line.
enum class RowStatus {
    end_of_table, // end of the table: nothing read
    empty,        // no identifier (empty line or empty first field): line passed over
    complete,     // a row with all the fields the layout needs
    short_row,    // a row with fewer fields: the absent ones are read as empty
};

class Individual {
  public:
    char sex = 'N';      // 'F', 'M'; anything else is unknown sex ('N' when missing)
    double birth = -1.0; // -1.0 when missing
    double death = -1.0;
    std::vector<int> genotype; // two alleles per locus, -1 when missing
    std::string id = "nouveau";
    const char* subpop = nullptr; // not used
    std::string mother = "NA";
    std::string father = "NA";
    std::vector<std::string> other; // the other columns
    int missing_alleles;            // number of missing allele values

    Individual(); // sizes from the settings nb_loci and nb_other_col

    // Reads one line of the input table (population.cpp). With `vu`, what is
    // worth a warning is noted there, at line `ligne` of the table.
    RowStatus read(std::istream& file, TableFindings* seen = nullptr, long long line = 0);
    void print(std::ostream& os) const;
    void print() const;
    // The result-file form: identifier, dates, other columns, each + TAB.
    void write(std::ostream& os) const;

    char get_sex() const { return sex; }
    double get_birth() const { return birth; }
    double get_death() const { return death; }
    const std::vector<int>& get_genotype() const { return genotype; }
    int get_genotype(int i) const { return genotype[static_cast<std::size_t>(i)]; }

    // Compatibility tests, called on the offspring (kernels/exclusion.cpp).
    int test_date(const Individual& ind, char sex) const;
    int exclusion(const Individual& ind) const;
    int pair_exclusion(const Individual& mother, const Individual& father) const;
    int shared_alleles(const Individual& ind) const;
};

// Loads the table `nom` into `pop`: females, then males, then unknown sex,
// each in file order, without the individuals having more than max_missing
// missing alleles. nb receives the three counts. What the rows read hold
// that is worth a warning is written at the end (constats.h). The table is
// read `bloc` characters a thread at a time (0: 8 MiB); the result is the
// same for every value and thread count.
void load_table(const std::string& name, std::vector<Individual>& pop, int nb[3],
                std::size_t block = 0);

// The individuals `lus`, in the order they were read, into `pop` as
// init_pop puts those of a table: without those having more than
// max_missing missing alleles, females, then males, then unknown sex. `lus`
// is left empty.
void sort_population(std::vector<Individual>& read_count, std::vector<Individual>& pop, int nb[3]);

// The value of the leading, optionally signed, decimal number of a text (0
// when there is none), as the table reader reads dates and alleles: white
// space before it is skipped, and digits past the ninth are not added.
// `seul` tells whether the text is that number and nothing else (white
// space around it aside).
int whole_number(const std::string& text, bool& alone);

// Finds an individual of the first `nb` of a population by its identifier:
// the smallest matching position, or `nb` when there is none. Built once;
// each lookup is a hash probe.
class IdLookup {
  public:
    IdLookup(const std::vector<Individual>& pop, int nb);
    int operator()(const std::string& name) const;

  private:
    std::unordered_map<std::string, int> index_;
    int nb_;
};

} // namespace parentage
