#include "input/plink.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/error.h>

#include "common/parallel.h"
#include "common/text_fields.h"

namespace parentage {

namespace {
bool ends_with(const std::string& t, const std::string& end) {
    return t.size() > end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
}

[[noreturn]] void cannot_open(const std::string& name) {
    throw Error("\nCouln't open input file\n" + name + ": " + closed_reason(name) + "\n");
}

std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

// The lines of a text file, each cut into its blank-separated fields;
// empty lines are passed over. A line with fewer than `min` fields stops
// the run, its message telling what such a line holds.
template <typename F>
void read_lines(const std::string& name, std::size_t min, const char* contents, InputCopies& copies,
                F f) {
    InputText source(name, copies);
    if (!source.is_open()) cannot_open(name);
    std::istream& file = source.stream();
    std::string line;
    std::vector<std::string> fields;
    for (long long line_number = 1; std::getline(file, line); ++line_number) {
        fields.clear();
        std::istringstream s(line);
        for (std::string c; s >> c;) fields.push_back(c);
        if (fields.empty()) continue;
        if (fields.size() < min)
            throw Error("\n" + name + ", line " + std::to_string(line_number) + ": " +
                        std::to_string(fields.size()) +
                        (fields.size() == 1 ? " field" : " fields") + ", but a line holds " +
                        std::to_string(min) + " (" + contents + ")\n");
        f(fields, line_number);
    }
}

std::string bytes(const std::uint8_t* o, std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%s%02x", i > 0 ? " " : "", o[i]);
        t += h;
    }
    return t;
}
} // namespace

std::string plink_prefix(const std::string& name) {
    for (const char* end : {".bed", ".bim", ".fam"})
        if (ends_with(name, end)) return name.substr(0, name.size() - 4);
    return name;
}

FileGenotypes read_plink(const std::string& prefix, int threads, InputCopies& copies,
                         Messages& messages) {
    FileGenotypes g;
    const std::string bed_name = prefix + ".bed", bim_name = prefix + ".bim",
                      fam_name = prefix + ".fam";
    g.name = bed_name;

    std::unordered_map<std::string, long long> seen_values;
    read_lines(fam_name, 5, "family, sample, father, mother, sex, phenotype", copies,
               [&](const std::vector<std::string>& c, long long line_number) {
                   const auto [it, inserted] = seen_values.emplace(c[1], line_number);
                   if (!inserted)
                       throw Error("\nDuplicate sample identifier in " + fam_name + ": " +
                                   cite(c[1]) + " at lines " + std::to_string(it->second) +
                                   " and " + std::to_string(line_number) +
                                   "; every sample needs its own identifier\n");
                   g.samples.push_back(c[1]);
                   g.fathers.push_back(c[2] == "0" ? "NA" : c[2]);
                   g.mothers.push_back(c[3] == "0" ? "NA" : c[3]);
                   g.sexes.push_back(c[4] == "1" ? 'M' : c[4] == "2" ? 'F' : 'N');
                   g.has_father = g.has_father || c[2] != "0";
                   g.has_mother = g.has_mother || c[3] != "0";
                   g.has_sex = g.has_sex || g.sexes.back() != 'N';
               });
    read_lines(bim_name, 6, "chromosome, variant, position in cM, position, allele 1, allele 2",
               copies,
               [&](const std::vector<std::string>& c, long long) { g.loci.push_back(c[1]); });

    std::ifstream bed(bed_name, std::ios::binary);
    if (!bed.is_open()) cannot_open(bed_name);
    std::array<std::uint8_t, 3> head{};
    bed.read(reinterpret_cast<char*>(head.data()), 3);
    const std::size_t read_count = static_cast<std::size_t>(bed.gcount());
    if (read_count < 2 || head[0] != 0x6c || head[1] != 0x1b)
        throw Error("\n" + bed_name + ": not a PLINK 1 binary genotype file (it starts with " +
                    (read_count == 0 ? std::string("nothing: it is empty")
                                     : bytes(head.data(), read_count)) +
                    ", a .bed file starts with 6c 1b)\n");
    if (read_count < 3 || head[2] != 0x01)
        throw Error(
            "\n" + bed_name + ": " +
            (read_count < 3 ? std::string("truncated after its first two bytes")
             : head[2] == 0x00
                 ? std::string("sample-major (mode byte 00); only SNP-major files "
                               "(mode byte 01, as PLINK 1.9 and 2 write them) are read")
                 : "unknown mode byte " + bytes(head.data() + 2, 1) + " (01 for SNP-major)") +
            "\n");

    const std::size_t s = g.sample_count(), l = g.locus_count();
    const std::size_t per_locus = (s + 3) / 4;
    bed.seekg(0, std::ios::end);
    const std::size_t size = static_cast<std::size_t>(bed.tellg());
    const std::size_t expected = 3 + per_locus * l;
    if (size != expected) {
        const std::string done = std::to_string(size) + " bytes, " + std::to_string(expected) +
                                 " expected for the " + std::to_string(l) + " variants of " +
                                 bim_name + " and the " + std::to_string(s) + " samples of " +
                                 fam_name;
        if (size < expected) throw Error("\n" + bed_name + " is truncated: " + done + "\n");
        std::string reason = fam_name + " or " + bim_name + " lists fewer than the .bed holds";
        if (l > 0 && (size - 3) % l == 0) {
            const std::size_t bytes_per_locus = (size - 3) / l;
            reason = fam_name + " lists fewer samples than the .bed holds (" +
                     std::to_string(4 * bytes_per_locus - 3) + " to " +
                     std::to_string(4 * bytes_per_locus) + ")";
        }
        throw Error("\n" + bed_name + " does not fit its .bim and .fam: " + done + "; " + reason +
                    "\n");
    }

    std::vector<std::uint8_t> codes(per_locus * l);
    bed.seekg(3);
    bed.read(reinterpret_cast<char*>(codes.data()), static_cast<std::streamsize>(codes.size()));
    if (static_cast<std::size_t>(bed.gcount()) != codes.size())
        throw Error("\n" + bed_name + ": read error\n");

    // The bits past the last sample of each variant are zero in a .bed that
    // fits its .fam; calls there mean that the .fam lists fewer samples
    // than the .bed holds (less than a byte's worth fewer, or the size
    // would have told).
    if (s % 4 != 0) {
        std::size_t filled = 0;
        for (std::size_t k = 0; k < l; ++k)
            if ((codes[per_locus * k + per_locus - 1] >> (2 * (s % 4))) != 0) ++filled;
        if (filled > 0)
            messages.warn("\n" + bed_name + " holds calls past the " + std::to_string(s) +
                          " samples of " + fam_name + " in " + std::to_string(filled) + " of its " +
                          std::to_string(l) +
                          " variants: the .fam may list fewer samples than the .bed holds\n");
    }

    // Two bits a sample, the first sample in the low bits: 00 homozygous for
    // A1, 01 missing, 10 heterozygous, 11 homozygous for A2.
    static constexpr std::uint8_t values[4][2] = {{2, 2}, {0, 0}, {1, 2}, {1, 1}};
    g.alleles.assign(2 * s * l, 0);
    for_blocks(static_cast<long long>(l), threads, 16, [&](long long begin, long long end) {
        for (std::size_t k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end);
             ++k) {
            const std::uint8_t* c = codes.data() + per_locus * k;
            std::uint8_t* a = g.alleles.data() + 2 * s * k;
            for (std::size_t i = 0; i < s; ++i) {
                const unsigned code = (c[i / 4] >> (2 * (i % 4))) & 3u;
                a[2 * i] = values[code][0];
                a[2 * i + 1] = values[code][1];
            }
        }
    });
    return g;
}

} // namespace parentage
