// libFuzzer target: the survey, the row reader and the loader on any table,
// then the allele frequencies of what was loaded. The first byte chooses
// the layout (separator, header, father and other columns, missing code);
// the rest is the table, held in memory: nothing is read from or written to
// disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <parentage/error.h>

#include "common/messages.h"
#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"
#include "input/input_text.h"
#include "input/table_survey.h"
#include "population/loader.h"
#include "population/population.h"

using namespace parentage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    NullSink sink;
    Messages messages(sink);
    Settings settings;
    const unsigned layout_byte = data[0];
    const char separators[4] = {'\t', ' ', ';', '\0'};
    settings.separator = separators[layout_byte & 3];
    settings.header = (layout_byte & 4) ? 0 : 1;
    if (layout_byte & 8) settings.father_column = 6;
    if (layout_byte & 16) settings.other_columns = 2;
    if (layout_byte & 32) settings.missing_code = "NA";
    if (layout_byte & 64) settings.max_missing = 1000;
    // As many loci and rows as the table holds.
    settings.locus_count = 1000;
    settings.population_size = 100000;
    settings.threads = 1; // the threads read as one (a unit test shows it); more runs a second
    settings.input = "fuzz table";
    InputCopies copies;
    copies.put(settings.input, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        const TableLayout layout = survey_table(settings, copies, messages);
        std::vector<Individual> pop;
        int nb[3];
        load_table(settings, layout, copies, messages, pop, nb);
        const int n = nb[0] + nb[1] + nb[2];
        const IdLookup lookup(pop, n);
        for (const Individual& ind : pop) lookup(ind.mother);
        AlleleProbabilities freq(settings.locus_count);
        freq.count_frequencies(pop, n, thread_count(settings.threads));
    } catch (const Error&) {
        // a refused table is a correct end
    }
    return 0;
}
