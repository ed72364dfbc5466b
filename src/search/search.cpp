#include "search/search.h"

#include "config.h"
#include "parallele.h"
#include "search/context.h"
#include "search/driver.h"
#include "search/report.h"

namespace {
void chercher(const std::string& pair, const std::string& without, const std::string& mere,
              const std::string& pere, const std::vector<individu>& pop, const int nb[3],
              const proba* freq) {
    rapport sortie(pair, without, mere, pere, silence == 0);
    const int fils = nombre_threads();
    const contexte ctx(pop, nb, freq, fils);
    parcourir(ctx, 0, ctx.n, fils, sortie);
    sortie.finir();
}
} // namespace

void test2(const std::string& pair, const std::string& without, const std::string& mere,
           const std::string& pere, const std::vector<individu>& pop, const int nb[3]) {
    chercher(pair, without, mere, pere, pop, nb, nullptr);
}

void test(const std::string& pair, const std::string& without, const std::string& mere,
          const std::string& pere, const std::vector<individu>& pop, const int nb[3],
          const proba& freq) {
    chercher(pair, without, mere, pere, pop, nb, &freq);
}
