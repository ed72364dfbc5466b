// The read-only state of a search, built once before the first offspring
// and shared by every thread: the population, the lookup by identifier, the
// date index, the compact genotype tables and their kernels, and for the
// likelihood search the frequency table and the likelihood factors. Also
// the settings the search reads, copied once.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <parentage/results.h>
#include <parentage/settings.h>

#include "genotypes/allele_probabilities.h"
#include "genotypes/packed_genotypes.h"
#include "kernels/dates.h"
#include "kernels/factors.h"
#include "kernels/packed.h"
#include "kernels/relationship.h"
#include "population/population.h"
#include "search/date_index.h"

namespace parentage {

// For simulated offspring: individuals that are no candidate of any
// offspring (the simulated offspring), candidates that belong to one
// offspring alone (a relative simulated for it), and individuals of the
// table hidden from one offspring (its parent, as if it were not sampled),
// by population position.
struct PrivateCandidates {
    std::vector<char> excluded;
    std::vector<std::vector<int>> of;         // of[i]: the candidates of offspring i alone
    std::vector<std::array<int, 2>> hidden{}; // hidden[i]: not candidates of i (-1: none)
    // counted[i]: the mothers and fathers the dates allow among candidates
    // of offspring i alone that are beyond max_incomp: counted, never
    // listed, and not in the population (empty: none).
    std::vector<std::array<int, 2>> counted;
};

// The Error a cancelled run stops with (status 130, as a shell reports a
// process interrupted by SIGINT).
[[noreturn]] void throw_cancelled();

// Which of the two searches runs.
enum class SearchKind { likelihood, exclusion };

class SearchContext {
  public:
    // `freq` is the population's frequency table for the likelihood search,
    // null for the exclusion-only one.
    // `private_candidates`: for a simulation, the candidates kept apart
    // (null: none).
    // `tables_of`: a context of another population with the same frequency
    // table, whose tables of likelihood factors this one shares when it can.
    SearchContext(const Settings& settings, const std::vector<Individual>& pop, const int nb[3],
                  const AlleleProbabilities* freq, int threads,
                  const PrivateCandidates* private_candidates = nullptr,
                  const SearchContext* tables_of = nullptr);
    // A likelihood search (with the assignments) over a population made of
    // the individuals of `table`'s (moved there) and new ones, the
    // simulated offspring and their relatives, kept apart as
    // `private_candidates` says: by position, `from[i]` is the individual's
    // position in table's population, or -1 for a new one. The packed
    // genotypes and classes of table's individuals are copied from `table`,
    // whose factor tables this one shares; only the new individuals are
    // packed. Takes a `table` that extends() alone.
    SearchContext(const SearchContext& table, const std::vector<Individual>& pop, const int nb[3],
                  const PrivateCandidates& private_candidates, const std::vector<int>& from,
                  int threads);
    // Whether a context over more individuals may copy this one's tables:
    // a likelihood search whose classes are numbered by allele pairs and
    // whose packed layout holds every allele of the frequency table.
    bool extends() const;

    // The settings of the run (fitted to its input), and those the scoring
    // reads at every offspring.
    const Settings& settings;
    int max_incompatible;
    int mother_column, father_column;
    double sampling_rate;
    DateRules date_rules;

    SearchKind kind;
    const std::vector<Individual>& pop;
    int n, nb0, nb01;
    // Each offspring's assignment is made (for the assignments file or the
    // report).
    bool make_assignments;

    IdLookup lookup;
    const PrivateCandidates* private_candidates;
    DateIndex dates;
    PackedGenotypes geno;
    Kernels k;

    // ---- the likelihood search only ----
    const AlleleProbabilities* freq = nullptr;
    std::unique_ptr<AlleleProbabilities> unknown;
    std::unique_ptr<GenotypeClasses> classes;
    std::unique_ptr<LikelihoodFactors> fact;
    // With the assignments: the relationship check (a simulation batch's
    // context shares the table's, whose classes are numbered as its own).
    std::shared_ptr<RelationshipCheck> relationship_check;

    // When not null and set, the run is to stop: the scoring throws
    // (stop_if_cancelled).
    const std::atomic<bool>* cancel = nullptr;
    void stop_if_cancelled() const {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw_cancelled();
    }

    // Position of the declared parent `name` in the population, or n when
    // there is none (the literal "NA", or an identifier that matches nobody).
    int declared_parent(const std::string& name) const { return name == "NA" ? n : lookup(name); }
};

} // namespace parentage
