// libFuzzer target: the life-history table reader on any text, held in
// memory (nothing is read from or written to disk). The first byte chooses
// the missing-data code.
#include <cstddef>
#include <cstdint>
#include <string>

#include <parentage/error.h>

#include "common/messages.h"
#include "input/input_text.h"
#include "input/life_table.h"

using namespace parentage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    NullSink sink;
    Messages messages(sink);
    Settings settings;
    if (data[0] & 1) settings.missing_code = "NA";
    const std::string name = "fuzz life table";
    InputCopies copies;
    copies.put(name, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        const LifeTable t = read_life_table(name, settings, copies, messages);
        for (const LifeTable::line& l : t.lines)
            if (l.id.empty() || l.others.size() != t.others.size()) __builtin_trap();
    } catch (const Error&) {
        // a refused table is a correct end
    }
    return 0;
}
