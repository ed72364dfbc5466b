#include "search/search.h"

#include "config.h"
#include "parallele.h"
#include "progress.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/report.h"
#include "shards.h"

namespace {
bilan chercher(resultats& files, const std::vector<individu>& pop, const int nb[3],
               const AlleleProbabilities* freq, const niveaux* seuils) {
    const int fils = thread_count();
    contexte ctx(pop, nb, freq, fils);
    if (seuils != nullptr) ctx.seuils = *seuils;
    // A shard scores its block alone, against the whole population.
    const bornes b =
        settings.shard.empty() ? bornes{0, ctx.n} : bloc(*lire_tranche(settings.shard), ctx.n);
    rapport output(files, settings.quiet == 0, b.fin - b.debut,
                   freq != nullptr && !settings.assignments_file.empty());
    progression suivi(b.fin - b.debut);
    parcourir(ctx, b.debut, b.fin, fils, output, suivi);
    suivi.finir();
    output.finir();
    return {output.total(), output.avec_candidat(), output.avec_paire(), output.attributions()};
}
} // namespace

bilan test2(resultats& files, const std::vector<individu>& pop, const int nb[3]) {
    return chercher(files, pop, nb, nullptr, nullptr);
}

bilan test(resultats& files, const std::vector<individu>& pop, const int nb[3],
           const AlleleProbabilities& freq, const niveaux* seuils) {
    return chercher(files, pop, nb, &freq, seuils);
}
