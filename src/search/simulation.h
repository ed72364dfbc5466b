// Confidence levels of the assignments, from simulated offspring.
//
// Each simulated offspring takes the dates of an individual of the table
// drawn at random, so that it meets the candidates a real one meets. Its
// mother and father are drawn among the date-compatible candidates of the
// table; each is sampled with probability sampling_rate, else it is a
// genotype drawn from the allele frequencies and absent from the table.
// With probability sim_related, a relative of that parent (its parent,
// another of its offspring, or its full sibling: a second-degree relative
// of the offspring) of the same sex stands among that offspring's
// candidates. The offspring inherits one allele of each parent at every
// locus, then is typed with the run's missing-data rate and error rate.
// The simulated offspring are scored by the search itself, against the
// whole table, and assigned as the real ones are; each assignment is then
// true or false.
//
// The rates of assignment and of false assignment are tabulated against
// thresholds of the assignment's probability and of its relationship
// check. The strict level is the pair of thresholds that keeps the most
// true assignments with at most 1% of false ones; the relaxed level, at
// most 5%. The draws of each simulated offspring come from the seed and its
// number alone, and the offspring are scored on every thread into their
// own slots: the levels are the same for any number of threads.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include <parentage/results.h>
#include <parentage/settings.h>

#include "genotypes/allele_probabilities.h"
#include "population/population.h"
#include "search/context.h"

namespace parentage {

// The levels picked from a grid: the thresholds keeping the most true
// assignments with a false share of at most 1% (strict) and 5% (relaxed),
// among those with enough assignments to measure such a share (at least
// 100 and 20).
Levels choose_levels(const std::vector<SimulatedThreshold>& grid);

// Simulates `count` offspring from the table `pop` (nb: its three counts;
// the individuals are moved out for the time of the simulation and put
// back) and its frequency table, with the run's settings, on `threads`
// threads, `batch_size` offspring at a time (the results do not depend on
// it).
Simulation simulate(const Settings& settings, std::vector<Individual>& pop, const int nb[3],
                    const AlleleProbabilities& freq, int count, int threads, int batch_size = 20000,
                    const std::atomic<bool>* cancel = nullptr);

} // namespace parentage
