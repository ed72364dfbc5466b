#include "search/search.h"

#include "config.h"
#include "parallele.h"
#include "progress.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/report.h"
#include "shards.h"

namespace {
SearchSummary search(resultats& files, const std::vector<individu>& pop, const int nb[3],
                     const AlleleProbabilities* freq, const Levels* thresholds) {
    const int threads = thread_count();
    SearchContext ctx(pop, nb, freq, threads);
    if (thresholds != nullptr) ctx.thresholds = *thresholds;
    // A shard scores its block alone, against the whole population.
    const Bounds b =
        settings.shard.empty() ? Bounds{0, ctx.n} : bloc(*lire_tranche(settings.shard), ctx.n);
    ResultWriter output(files, settings.quiet == 0, b.end - b.begin,
                        freq != nullptr && !settings.assignments_file.empty());
    progression progress(b.end - b.begin);
    run_search(ctx, b.begin, b.end, threads, output, progress);
    progress.finish();
    output.finish();
    return {output.total(), output.avec_candidat(), output.avec_paire(), output.assignments()};
}
} // namespace

SearchSummary test2(resultats& files, const std::vector<individu>& pop, const int nb[3]) {
    return search(files, pop, nb, nullptr, nullptr);
}

SearchSummary test(resultats& files, const std::vector<individu>& pop, const int nb[3],
                   const AlleleProbabilities& freq, const Levels* thresholds) {
    return search(files, pop, nb, &freq, thresholds);
}
