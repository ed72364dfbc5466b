// Confidence levels of the decisions, from simulated offspring.
//
// Each simulated offspring takes the dates of an individual of the table
// drawn at random, so that it meets the candidates a real one meets. Its
// mother and father are drawn among the date-compatible candidates of the
// table; each is one of them with the share of offspring of the table
// whose parent of that role is in the table (estimated from the table
// itself: founders and immigrants have none), else a genotype drawn from
// the allele frequencies and absent from the table. With probability
// sim_related, a relative of that parent (its parent, another of its
// offspring, or its full sibling: a second-degree relative of the
// offspring) of the same sex stands among that offspring's candidates. The
// offspring inherits one allele of each parent at every locus, then is
// typed with the run's missing-data rate and error rate. The simulated
// offspring are scored by the search itself, against the whole table, and
// decided as the real ones are; each decision (mother, father, pair) is
// then right or wrong, a parent of unknown sex being right in either role.
//
// For each kind of decision, the rates of decisions and of false ones are
// tabulated against thresholds of the decision's probability and of its
// relationship check, and two levels chosen (choose_levels). The draws of
// each simulated offspring come from the seed and its number alone, and the
// offspring are scored on every thread into their own slots: the levels
// are the same for any number of threads.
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

// One simulated decision: its probability, its relationship check, and
// whether it named the true parent (pair).
struct SimulatedDecision {
    double p = 0, check = 0;
    bool right = false;
};

// The levels of one kind of decision from the simulated ones (those whose
// `made` is set), and into `grid` how many reach each pair of thresholds
// and how many of those are false. Strict: the thresholds that keep the
// most true decisions with at most 1% false, among those that at least 100
// reach. Relaxed: those that keep the most true decisions at either level
// with at most 5% false among the decisions that reach relaxed but not
// strict (at least 20 of them), never at a negative relationship check;
// its stated share is theirs alone. `band_of`, when given, keeps to the
// decisions it marks the band the relaxed level is chosen and stated on.
Levels choose_levels(const std::vector<SimulatedDecision>& decisions, const std::vector<char>& made,
                     std::vector<SimulatedThreshold>& grid,
                     const std::vector<char>* band_of = nullptr);

// Simulates `count` offspring from the table `pop` (nb: its three counts;
// the individuals are moved out for the time of the simulation and put
// back) and its frequency table, with the run's settings, on `threads`
// threads, `batch_size` offspring at a time (the results do not depend on
// it). `table`, when given, is a likelihood search's context over `pop`
// with make_assignments set: the offspring of the table are scored and
// decided through it (it gains the relationship check where it had none),
// each batch copies its packed genotypes and classes (its population is not
// read while the individuals are out), and it keeps what it computed for the
// search that follows; without it, the simulation builds one.
Simulation simulate(const Settings& settings, std::vector<Individual>& pop, const int nb[3],
                    const AlleleProbabilities& freq, int count, int threads, int batch_size = 20000,
                    const std::atomic<bool>* cancel = nullptr, SearchContext* table = nullptr);

} // namespace parentage
