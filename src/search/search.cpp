#include "search/search.h"

#include "config.h"
#include "parallele.h"
#include "progress.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/report.h"

namespace {
bilan chercher(resultats& files, const std::vector<individu>& pop, const int nb[3],
               const proba* freq) {
    const int fils = nombre_threads();
    const contexte ctx(pop, nb, freq, fils);
    rapport sortie(files, silence == 0, ctx.n);
    progression suivi(ctx.n);
    parcourir(ctx, 0, ctx.n, fils, sortie, suivi);
    suivi.finir();
    sortie.finir();
    return {sortie.total(), sortie.avec_candidat(), sortie.avec_paire()};
}
} // namespace

bilan test2(resultats& files, const std::vector<individu>& pop, const int nb[3]) {
    return chercher(files, pop, nb, nullptr);
}

bilan test(resultats& files, const std::vector<individu>& pop, const int nb[3], const proba& freq) {
    return chercher(files, pop, nb, &freq);
}
