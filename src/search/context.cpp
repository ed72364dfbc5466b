/*
 * Assembles what a search reads: the date order of the population, its genotypes and, when allele
 * probabilities are given, the classes and likelihood factors. One constructor starts from the
 * settings; the other derives a context for another population from an existing one and hands on
 * its tables for reuse. In both, genotypes and classes follow dates.order(), so the dates come
 * first, and the classes come before the factors that read them.
 */
#include "search/context.h"

#include <parentage/error.h>

namespace parentage {

void throw_cancelled() {
    throw Error("\nThe run was interrupted\n", 130);
}

// A null `freq_` makes this an exclusion search. Members are initialised in the order of their
// declaration, not as listed here, so `dates` must be declared before `geno`, and `geno` before
// `k`.
SearchContext::SearchContext(const Settings& settings_, const std::vector<Individual>& pop_,
                             const int nb[3], const AlleleProbabilities* freq_, int threads,
                             const PrivateCandidates* private_, const SearchContext* tables_of)
    : settings(settings_), max_incompatible(settings_.max_incompatible),
      mother_column(settings_.mother_column), father_column(settings_.father_column),
      sampling_rate(settings_.sampling_rate), date_rules(settings_),
      kind(freq_ != nullptr ? SearchKind::likelihood : SearchKind::exclusion), pop(pop_),
      n(nb[0] + nb[1] + nb[2]), nb0(nb[0]), nb01(nb[0] + nb[1]),
      make_assignments(freq_ != nullptr &&
                       (!settings_.assignments_file.empty() || !settings_.report_file.empty() ||
                        !settings_.pedigree_file.empty())),
      // The offspring a simulation scores declare no parent: no look-up.
      lookup(private_ != nullptr ? IdLookup(n) : IdLookup(pop_, n)), private_candidates(private_),
      dates(pop_, nb, date_rules, kind == SearchKind::exclusion,
            private_ != nullptr ? &private_->excluded : nullptr),
      geno(pop_, dates.order(), settings_.locus_count, threads,
           best_instruction_set() == InstructionSet::avx512),
      k(choose_kernels(geno)), freq(freq_) {
    // An exclusion search stops here, leaving `classes`, `fact` and `relationship_check` null.
    if (freq == nullptr) return;
    const Individual absent(freq->locus_count, 0);
    unknown = std::make_unique<AlleleProbabilities>(*freq, absent, settings.error_rate);
    classes = std::make_unique<GenotypeClasses>(pop, dates.order(), *freq, threads);
    fact = std::make_unique<LikelihoodFactors>(
        *freq, *unknown, *classes, settings.error_rate, threads,
        tables_of != nullptr && tables_of->fact ? tables_of->fact.get() : nullptr);
    // assign() uses `relationship_check` without a null test, so it needs a context where this
    // branch ran.
    if (make_assignments) {
        relationship_check = std::make_unique<RelationshipCheck>(*freq, settings.error_rate);
        relationship_check->tabulate(*classes);
    }
}

// `table` must be a likelihood context, as its `freq` and `classes` are dereferenced here.
// Assignments are on whatever output files the settings name.
SearchContext::SearchContext(const SearchContext& table, const std::vector<Individual>& pop_,
                             const int nb[3], const PrivateCandidates& private_,
                             const std::vector<int>& from, int threads)
    : settings(table.settings), max_incompatible(table.max_incompatible),
      mother_column(table.mother_column), father_column(table.father_column),
      sampling_rate(table.sampling_rate), date_rules(table.settings), kind(SearchKind::likelihood),
      pop(pop_), n(nb[0] + nb[1] + nb[2]), nb0(nb[0]), nb01(nb[0] + nb[1]), make_assignments(true),
      lookup(IdLookup(n)), private_candidates(&private_),
      dates(pop_, nb, date_rules, false, &private_.excluded),
      geno(table.geno, pop_, dates.order(), from, threads), k(choose_kernels(geno)),
      freq(table.freq) {
    const Individual absent(freq->locus_count, 0);
    unknown = std::make_unique<AlleleProbabilities>(*freq, absent, settings.error_rate);
    const std::vector<int>& order = dates.order();
    std::vector<int> base_rank(order.size(), -1);
    for (std::size_t r = 0; r < order.size(); ++r) {
        // Maps a rank here to the rank of the same individual in `table`: with order[0] = 5 and
        // from[5] = 2, base_rank[0] is the table's rank of individual 2; a negative from[5] leaves
        // it -1.
        const int j = from[static_cast<std::size_t>(order[r])];
        if (j >= 0) base_rank[r] = table.geno.rank(j);
    }
    classes =
        std::make_unique<GenotypeClasses>(*table.classes, pop, order, base_rank, *freq, threads);
    fact = std::make_unique<LikelihoodFactors>(*freq, *unknown, *classes, settings.error_rate,
                                               threads, table.fact.get());
    // Classes are numbered by their pair of alleles, so the table's check,
    // and what it has already worked out, serve the batch where every locus
    // has as many classes.
    bool same_classes = table.relationship_check != nullptr;
    // Stops at the first locus whose counts differ; one such locus is enough to need a new check.
    for (int l = 0; same_classes && l < classes->locus_count(); ++l)
        same_classes = classes->class_count(l) == table.classes->class_count(l);
    if (same_classes) {
        // Shared ownership: the check lives as long as either context holds it.
        relationship_check = table.relationship_check;
    } else {
        relationship_check = std::make_unique<RelationshipCheck>(*freq, settings.error_rate);
        relationship_check->tabulate(*classes);
    }
}

bool SearchContext::extends() const {
    // The tests run left to right: `classes` is known to be set before it is read, and a
    // likelihood search has a non-null `freq`.
    return kind == SearchKind::likelihood && classes && classes->by_allele_pairs() &&
           geno.holds(*freq);
}

} // namespace parentage
