// libFuzzer target: the PLINK .bed/.bim/.fam reader on any three files,
// held in memory (nothing is read from or written to disk). The input is
// the .fam, the .bim and the .bed one after the other, cut at the first two
// bytes 0x00 0x00 (a file missing from the input is empty); the first byte
// chooses the threads (1 or 2).
#include <cstddef>
#include <cstdint>
#include <string>

#include <parentage/error.h>

#include "common/messages.h"
#include "input/input_text.h"
#include "input/plink.h"

using namespace parentage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    NullSink sink;
    Messages messages(sink);
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string parts[3];
    std::size_t from = 0;
    for (int k = 0; k < 3 && from <= rest.size(); ++k) {
        const std::size_t cut = k < 2 ? rest.find(std::string(2, '\0'), from) : std::string::npos;
        parts[k] = rest.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        from = cut == std::string::npos ? rest.size() + 1 : cut + 2;
    }
    InputCopies copies;
    copies.put("fuzz.fam", parts[0]);
    copies.put("fuzz.bim", parts[1]);
    copies.put("fuzz.bed", parts[2]);
    try {
        const FileGenotypes g = read_plink("fuzz", copies, messages);
        if (g.codes.size() - g.codes_from != g.bytes_per_locus * g.locus_count() ||
            g.bytes_per_locus != (g.sample_count() + 3) / 4)
            __builtin_trap();
        for (std::size_t l = 0; l < g.locus_count(); ++l)
            for (std::size_t i = 0; i < g.sample_count(); ++i) {
                std::uint8_t a = 0, b = 0;
                g.pair(l, i, a, b);
                if (a > 2 || b > 2 || (a == 0) != (b == 0)) __builtin_trap();
            }
    } catch (const Error&) {
        // a refused set is a correct end
    }
    return 0;
}
