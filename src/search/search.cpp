#include "search/search.h"

#include "config.h"
#include "parallele.h"
#include "progress.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/report.h"

namespace {
bilan chercher(const std::string& pair, const std::string& without, const std::string& mere,
               const std::string& pere, const std::vector<individu>& pop, const int nb[3],
               const proba* freq, const niveaux* seuils) {
    rapport sortie(pair, without, mere, pere, silence == 0, freq != nullptr ? assignments : "");
    const int fils = nombre_threads();
    contexte ctx(pop, nb, freq, fils);
    if (seuils != nullptr) ctx.seuils = *seuils;
    progression suivi(ctx.n);
    parcourir(ctx, 0, ctx.n, fils, sortie, suivi);
    suivi.finir();
    sortie.finir();
    return {sortie.total(), sortie.avec_candidat(), sortie.avec_paire(), sortie.attributions()};
}
} // namespace

bilan test2(const std::string& pair, const std::string& without, const std::string& mere,
            const std::string& pere, const std::vector<individu>& pop, const int nb[3]) {
    return chercher(pair, without, mere, pere, pop, nb, nullptr, nullptr);
}

bilan test(const std::string& pair, const std::string& without, const std::string& mere,
           const std::string& pere, const std::vector<individu>& pop, const int nb[3],
           const proba& freq, const niveaux* seuils) {
    return chercher(pair, without, mere, pere, pop, nb, &freq, seuils);
}
