/*
 * Splits the individuals read into sex groups by one counting pass and three moving passes, and
 * maps identifiers to positions through a hash table.
 */
#include "population/population.h"

namespace parentage {

void sort_population(std::vector<Individual>& read, std::vector<Individual>& pop, int nb[3],
                     int max_missing, std::vector<DroppedIndividual>* dropped) {
    nb[0] = nb[1] = nb[2] = 0;
    for (const Individual& ind : read)
        if (ind.missing_alleles <= max_missing)
            ++nb[sex_group(ind)];
        else if (dropped != nullptr)
            dropped->push_back({ind.id, ind.missing_alleles});
    pop.clear();
    pop.reserve(static_cast<std::size_t>(nb[0]) + nb[1] + nb[2]);
    for (const char group : {'F', 'M', 'N'})
        for (Individual& ind : read) {
            if (ind.missing_alleles > max_missing) continue;
            const char s = ind.sex == 'F' || ind.sex == 'M' ? ind.sex : 'N';
            // Later passes still test the sex and missing_alleles of records already moved, so a
            // move must leave both unchanged.
            if (s == group) pop.push_back(std::move(ind));
        }
    read.clear();
}

IdLookup::IdLookup(const std::vector<Individual>& pop, int nb) : nb_(nb) {
    index_.reserve(static_cast<std::size_t>(nb > 0 ? nb : 0));
    // emplace keeps the entry already there, so of two individuals with the same id at 3 and 7, 3
    // is found.
    for (int i = 0; i < nb; ++i) index_.emplace(pop[static_cast<std::size_t>(i)].id, i);
}

int IdLookup::operator()(const std::string& name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nb_ : it->second;
}

} // namespace parentage
