// libFuzzer target: the VCF and BCF reader (through htslib) on any bytes,
// plain, bgzipped or BCF as htslib tells them apart, held in memory (htslib
// reads the copy; nothing is read from or written to disk). The first byte
// chooses the decompression threads (1 or 2). In a build without htslib
// the reader refuses every input.
#include <cstddef>
#include <cstdint>
#include <string>

#include <parentage/error.h>

#include "common/messages.h"
#include "input/input_text.h"
#include "input/vcf.h"

using namespace parentage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    NullSink sink;
    Messages messages(sink);
    const std::string name = "fuzz.vcf";
    InputCopies copies;
    copies.put(name, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        const FileGenotypes g = read_vcf(name, 1 + (data[0] & 1), copies, messages);
        // Every locus holds two values a sample.
        if (g.alleles.size() != 2 * g.sample_count() * g.locus_count()) __builtin_trap();
    } catch (const Error&) {
        // a refused file is a correct end
    }
    return 0;
}
