// The population of a run: the individuals kept, females first, then males,
// then those of unknown sex, each group in the order of the input; and the
// lookup of an individual by its identifier.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/results.h>

#include "input/individual.h"

namespace parentage {

// The individuals `read`, in the order they were read, into `pop` as the
// loader puts those of a table: without those having more than
// `max_missing` missing alleles, females, then males, then unknown sex. `nb`
// receives the three counts; `read` is left empty.
// With `dropped`, the individuals left out are added to it in input order.
void sort_population(std::vector<Individual>& read, std::vector<Individual>& pop, int nb[3],
                     int max_missing, std::vector<DroppedIndividual>* dropped = nullptr);

// Finds an individual of the first `nb` of a population by its identifier:
// the smallest matching position, or `nb` when there is none. Built once;
// each lookup is a hash probe.
class IdLookup {
  public:
    IdLookup(const std::vector<Individual>& pop, int nb);
    // One that finds none (`nb` for every name).
    explicit IdLookup(int nb) : nb_(nb) {}
    int operator()(const std::string& name) const;

  private:
    std::unordered_map<std::string, int> index_;
    int nb_;
};

} // namespace parentage
