// libFuzzer target: the VCF and BCF reader (through htslib) on any bytes,
// plain, bgzipped or BCF as htslib tells them apart, held in memory (htslib
// reads the copy; nothing is read from or written to disk). The file is
// read on one thread, then on two or three in blocks of a few bytes (the
// first byte chooses): both readings must keep the same loci with the same
// calls, or stop with the same message, and say the same. Each locus's
// packed calls must have the size their width gives, and two bits a sample
// only the four calls a .bed holds. In a build without htslib the reader
// refuses every input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <parentage/error.h>

#include "common/messages.h"
#include "input/input_text.h"
#include "input/vcf.h"

using namespace parentage;

namespace {
// What a reading said.
class Said : public MessageSink {
  public:
    std::string text;
    void warning(std::string_view t) override { text.append("W").append(t); }
    void note(std::string_view t) override { text.append("N").append(t); }
    void console(std::string_view t, bool) override { text.append("C").append(t); }
};

struct Reading {
    FileGenotypes g;
    std::string said, stopped;
};

Reading read(const std::string& contents, int threads, std::size_t block) {
    Reading r;
    Said sink;
    Messages messages(sink);
    InputCopies copies;
    copies.put("fuzz.vcf", contents);
    try {
        r.g = read_vcf("fuzz.vcf", threads, copies, messages, block);
    } catch (const Error& e) {
        r.stopped = e.what(); // a refused file is a correct end
    }
    r.said = sink.text;
    return r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string contents(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Reading one = read(contents, 1, 0);
    const Reading more = read(contents, 2 + (data[0] & 1), 1 + (data[0] >> 1));
    if (one.stopped != more.stopped || one.said != more.said) __builtin_trap();
    if (!one.stopped.empty()) return 0;
    const FileGenotypes &a = one.g, &b = more.g;
    if (a.samples != b.samples || a.loci != b.loci || a.calls.size() != a.locus_count() ||
        b.calls.size() != a.locus_count())
        __builtin_trap();
    for (std::size_t l = 0; l < a.locus_count(); ++l) {
        const LocusCalls& c = a.calls[l];
        const std::size_t n = a.sample_count();
        if (c.size != (c.bits == 2 ? (n + 3) / 4 : c.bits == 4 ? (n + 1) / 2 : 2 * n))
            __builtin_trap();
        for (std::size_t s = 0; s < n; ++s) {
            std::uint8_t x[2], y[2];
            a.pair(l, s, x[0], x[1]);
            b.pair(l, s, y[0], y[1]);
            if (x[0] != y[0] || x[1] != y[1]) __builtin_trap();
            // Two bits a sample hold the .bed's four calls alone.
            if (c.bits == 2 && (x[0] == 0) != (x[1] == 0)) __builtin_trap();
        }
    }
    return 0;
}
