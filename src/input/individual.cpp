/*
 * Sizes a new individual's genotype with every allele still missing, and writes individuals as
 * text, either as a full dump or as the leading columns of a tab-separated row.
 */
#include "input/individual.h"

#include <iomanip>
#include <ostream>

#include <parentage/settings.h>

namespace parentage {

// Negative counts are taken as 0 before the cast, which would turn -1 into a huge size.
Individual::Individual(int loci, int other_columns)
    : genotype(2 * static_cast<std::size_t>(loci > 0 ? loci : 0), -1),
      other(static_cast<std::size_t>(other_columns > 0 ? other_columns : 0), "NA"),
      missing_alleles(2 * (loci > 0 ? loci : 0)) {}

namespace {
// Dates are whole numbers; they are written as such whatever the precision
// the stream has been given for probabilities.
long long whole_date(double d) {
    return static_cast<long long>(d);
}
} // namespace

void Individual::print(std::ostream& os) const {
    os << id << ' ' << whole_date(birth) << ' ' << whole_date(death) << '\n';
    for (std::size_t k = 0; k + 1 < genotype.size(); k += 2)
        os << genotype[k] << ' ' << genotype[k + 1] << '|';
    os << '\n' << missing_alleles << '\n';
}

void Individual::write(std::ostream& os, const Settings& settings) const {
    os << std::setw(8) << id << '\t';
    if (settings.birth_column != 0) os << std::setw(4) << whole_date(birth) << '\t';
    if (settings.death_column != 0) os << std::setw(4) << whole_date(death) << '\t';
    // A tab follows the last column too and no newline is written, so the row can go on.
    for (const std::string& a : other) os << a << '\t';
}

} // namespace parentage
