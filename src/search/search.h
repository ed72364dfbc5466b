// Parentage searches: every individual in turn as offspring against every
// candidate mother, father and pair; the four result files and the console
// lines.
#pragma once

#include <vector>

#include "likelihood.h"
#include "population.h"

// Both write the result files of the registry (outputs.h), under the names
// the settings give.

// Exclusion-only search (no allele frequency, no likelihood).
void test2(const std::vector<individu>& pop, const int nb[3]);

// Likelihood search, with the frequency table of the whole population.
void test(const std::vector<individu>& pop, const int nb[3], const proba& freq);
