// The read-only state of a search, built once before the first offspring
// and shared by every thread: the population and its written forms, the
// lookup by identifier, the date index, the compact genotype tables and
// their kernels, and for the likelihood search the frequency table and the
// likelihood factors. Also the settings the search reads, copied once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes/allele_probabilities.h"
#include "genotypes/packed_genotypes.h"
#include "kernels/factors.h"
#include "kernels/packed.h"
#include "kernels/relationship.h"
#include "population/population.h"
#include "search/date_index.h"

namespace parentage {

// A confidence level of the assignments: an offspring reaches it when its
// assignment's probability is at least `p` and the relationship check of
// every assigned parent at least `llr`; `fdr` is the share of false
// assignments the simulation found at that level. Not `defini` when no
// simulation ran, or when no threshold kept the false assignments low
// enough.
struct Level {
    bool defined = false;
    double p = 0, llr = 0, fdr = 0;
};
struct Levels {
    Level strict, relaxed;
};

// For simulated offspring: individuals that are no candidate of any
// offspring (the simulated offspring), and candidates that belong to one
// offspring alone (a relative simulated for it), by population position.
struct PrivateCandidates {
    std::vector<char> excluded;
    std::vector<std::vector<int>> of; // de[i]: the candidates of offspring i alone
};

// Which of the two searches runs.
enum class SearchKind { likelihood, exclusion };

class SearchContext {
  public:
    // `freq` is the population's frequency table for the likelihood search,
    // null for the exclusion-only one.
    // `prives`: for a simulation, the candidates kept apart (null: none).
    SearchContext(const std::vector<Individual>& pop, const int nb[3],
                  const AlleleProbabilities* freq, int threads,
                  const PrivateCandidates* private_candidates = nullptr);

    SearchKind kind;
    const std::vector<Individual>& pop;
    int n, nb0, nb01;

    // ---- settings ----
    int max_incomp;
    int silence;
    int mother_col, father_col;
    double sampling_rate;
    // Each offspring's assignment is made (for the assignments file or the
    // report).
    bool make_assignments;

    // The written form of every individual, side by side in population order
    // (the searches list candidates in that order, so the lines read them
    // in turn), with room after the last so that a copy may move 16 bytes
    // at a time.
    std::string forms;
    std::vector<std::size_t> form_begin; // n + 1 offsets
    std::string_view form(int i) const {
        const std::size_t d = form_begin[static_cast<std::size_t>(i)];
        return {forms.data() + d, form_begin[static_cast<std::size_t>(i) + 1] - d};
    }
    static constexpr std::size_t margin = 16;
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
    // With the assignments: the relationship check and the levels.
    std::unique_ptr<RelationshipCheck> relationship_check;
    Levels thresholds;

    // Position of the declared parent `nom` in the population, or n when
    // there is none (the literal "NA", or an identifier that matches nobody).
    int declared_parent(const std::string& name) const { return name == "NA" ? n : lookup(name); }
};

} // namespace parentage
