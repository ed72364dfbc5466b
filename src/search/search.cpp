/*
 * Runs one parentage search over the population, or over one shard's block of offspring, and
 * returns the writer's totals; both entry points share one routine and differ in whether allele
 * probabilities are passed.
 */
#include "search/search.h"

#include "common/parallel.h"
#include "common/progress.h"
#include "output/result_lines.h"
#include "search/context.h"
#include "search/driver.h"
#include "settings/settings.h"
#include "settings/shard.h"

namespace parentage {

namespace {
SearchSummary search(ResultFiles& files, const std::vector<Individual>& pop, const int nb[3],
                     const AlleleProbabilities* freq, const Levels* thresholds) {
    const int threads = thread_count();
    SearchContext ctx(pop, nb, freq, threads);
    // Set before run_search gets the context; a null pointer leaves the context's own thresholds
    // in place.
    if (thresholds != nullptr) ctx.thresholds = *thresholds;
    // A shard scores its block alone, against the whole population.
    const Bounds b =
        settings.shard.empty() ? Bounds{0, ctx.n} : block(*parse_shard(settings.shard), ctx.n);
    // Sized by the block, not the population: offspring [100, 250) give 150. Assignments need both
    // allele probabilities and a file name.
    ResultWriter output(files, settings.quiet == 0, b.end - b.begin,
                        freq != nullptr && !settings.assignments_file.empty());
    Progress progress(b.end - b.begin);
    run_search(ctx, b.begin, b.end, threads, output, progress);
    progress.finish();
    output.finish();
    // Read after finish(); with a shard they cover its block alone.
    return {output.total(), output.with_candidate(), output.with_pair(), output.assignments()};
}
} // namespace

// Without probabilities, assignments stay off even if a file is named.
SearchSummary test2(ResultFiles& files, const std::vector<Individual>& pop, const int nb[3]) {
    return search(files, pop, nb, nullptr, nullptr);
}

SearchSummary test(ResultFiles& files, const std::vector<Individual>& pop, const int nb[3],
                   const AlleleProbabilities& freq, const Levels* thresholds) {
    return search(files, pop, nb, &freq, thresholds);
}

} // namespace parentage
