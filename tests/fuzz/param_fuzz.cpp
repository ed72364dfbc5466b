// libFuzzer target: the parameter reader on any text, then the survey and
// the loader of a small table (held in memory) under the settings it read.
// Nothing is written: the input table is never looked up on disk and no
// search runs.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <parentage/error.h>

#include "common/messages.h"
#include "input/input_text.h"
#include "input/table_survey.h"
#include "population/loader.h"
#include "settings/settings.h"

using namespace parentage;

namespace {
const char table[] = "id\tsex\tbirth\tdeath\tmother\tfather\to1\ta1\ta2\tb1\tb2\n"
                     "A\tF\t1990\t?\t?\t?\tx\t1\t2\t3\t4\n"
                     "B\tM\t1991\t2000\t?\t?\ty\t1\t1\t3\t3\n"
                     "C\t?\t2000\t?\tA\tB\tz\t1\t?\t3\t4\n"
                     "D;F;2001;?;A;?;w;2;2;4;4\r\n"
                     "E M 2002 ? ? B v 1 2 3 3\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NullSink sink;
    Messages messages(sink);
    Settings settings;
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    InputCopies copies;
    try {
        // A number followed by other characters stops the reading.
        read_param(settings, text, "param.txt", messages);
        settings.input = "fuzz table";
        copies.put(settings.input, table);
        check_values(settings);
        check_combinations(settings);
        const TableLayout layout = survey_table(settings, copies, messages);
        std::vector<Individual> pop;
        int nb[3];
        load_table(settings, layout, copies, messages, pop, nb);
    } catch (const Error&) {
        // a refused setting is a correct end
    }
    return 0;
}
