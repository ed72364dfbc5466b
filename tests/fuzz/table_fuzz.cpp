// libFuzzer target: the survey, the row reader and the loader on any table,
// then the allele frequencies of what was loaded. The first byte chooses
// the layout (separator, header, father and other columns, missing code);
// the rest is the table, held in memory: nothing is read from or written to
// disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "entree.h"
#include "likelihood.h"
#include "population.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    valeurs_defaut();
    const unsigned choix = data[0];
    const char separateurs[4] = {'\t', ' ', ';', '\0'};
    separator = separateurs[choix & 3];
    header = (choix & 4) ? 0 : 1;
    if (choix & 8) father_col = 6;
    if (choix & 16) nb_other_col = 2;
    if (choix & 32) NA = "NA";
    if (choix & 64) max_missing = 1000;
    // As many loci and rows as the table holds.
    locus_count = 1000;
    pop_size = 100000;
    input = "fuzz table";
    input_in_memory(input, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        check_param();
        std::vector<individu> pop;
        int nb[3];
        init_pop(input, pop, nb);
        const int n = nb[0] + nb[1] + nb[2];
        const IdLookup trouve(pop, n);
        for (const individu& ind : pop) trouve(ind.mother);
        AlleleProbabilities freq;
        freq.calc_freq(pop, n);
    } catch (const Error&) {
        // a refused table is a correct end
    }
    return 0;
}
