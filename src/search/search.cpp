#include "search/search.h"

#include "config.h"
#include "parallele.h"
#include "progress.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/report.h"

namespace {
bilan chercher(resultats& files, const std::vector<individu>& pop, const int nb[3],
               const proba* freq, const niveaux* seuils) {
    const int fils = nombre_threads();
    contexte ctx(pop, nb, freq, fils);
    if (seuils != nullptr) ctx.seuils = *seuils;
    rapport sortie(files, silence == 0, ctx.n, freq != nullptr && !assignments.empty());
    progression suivi(ctx.n);
    parcourir(ctx, 0, ctx.n, fils, sortie, suivi);
    suivi.finir();
    sortie.finir();
    return {sortie.total(), sortie.avec_candidat(), sortie.avec_paire(), sortie.attributions()};
}
} // namespace

bilan test2(resultats& files, const std::vector<individu>& pop, const int nb[3]) {
    return chercher(files, pop, nb, nullptr, nullptr);
}

bilan test(resultats& files, const std::vector<individu>& pop, const int nb[3], const proba& freq,
           const niveaux* seuils) {
    return chercher(files, pop, nb, &freq, seuils);
}
