/*
 * Loads a genotype set from three files that share a prefix and checks them against one another.
 * The two text files come first, through one line reader that hands the cut fields to a callback:
 * one gives the samples with their parents and sexes, the other the loci. Their counts fix how
 * many bytes the binary file must have, so it has to be read last. Its codes are handed over
 * undecoded once header and size agree. A mismatch there throws, while odd sex codes and stray
 * bits just warn.
 */
#include "input/plink.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/error.h>

#include "common/text_fields.h"

namespace parentage {

namespace {
// The text must be longer than the ending, so a bare ".bed" does not match and cannot leave an
// empty prefix.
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
    // The number counts the empty lines too, so a message gives the line's true place in the file.
    // Extraction with >> splits at runs of blanks or tabs and drops a carriage return at the end
    // of a line.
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

FileGenotypes read_plink(const std::string& prefix, InputCopies& copies, Messages& messages) {
    FileGenotypes g;
    const std::string bed_name = prefix + ".bed", bim_name = prefix + ".bim",
                      fam_name = prefix + ".fam";
    g.name = bed_name;

    std::unordered_map<std::string, long long> seen_values;
    // Sex codes other than PLINK's 1 (male), 2 (female) and 0 (unknown):
    // each with its count and first line.
    std::map<std::string, std::pair<long long, long long>> other_codes;
    // Five fields are enough, because the phenotype is not used and may be left out.
    read_lines(fam_name, 5, "family, sample, father, mother, sex, phenotype", copies,
               [&](const std::vector<std::string>& c, long long line_number) {
                   // The family in c[0] takes no part in the key, so the same sample name in two
                   // families is a repeat and stops the run.
                   const auto [it, inserted] = seen_values.emplace(c[1], line_number);
                   if (!inserted)
                       throw Error("\nDuplicate sample identifier in " + fam_name + ": " +
                                   cite(c[1]) + " at lines " + std::to_string(it->second) +
                                   " and " + std::to_string(line_number) +
                                   "; every sample needs its own identifier\n");
                   g.samples.push_back(c[1]);
                   // A parent of 0 is unknown in a .fam; it becomes NA, the mark the table reader
                   // also gives a missing parent.
                   g.fathers.push_back(c[2] == "0" ? "NA" : c[2]);
                   g.mothers.push_back(c[3] == "0" ? "NA" : c[3]);
                   g.sexes.push_back(c[4] == "1" ? 'M' : c[4] == "2" ? 'F' : 'N');
                   if (c[4] != "0" && c[4] != "1" && c[4] != "2") {
                       // Codes are told apart by their first 8 characters, so longer ones that
                       // begin alike share one count. A new entry starts at zero, which makes its
                       // first increment the moment to keep the line.
                       auto& [number, first] = other_codes[c[4].substr(0, 8)];
                       if (number++ == 0) first = line_number;
                   }
                   g.has_father = g.has_father || c[2] != "0";
                   g.has_mother = g.has_mother || c[3] != "0";
                   g.has_sex = g.has_sex || g.sexes.back() != 'N';
               });
    if (!other_codes.empty()) {
        std::vector<std::pair<std::string, std::pair<long long, long long>>> list(
            other_codes.begin(), other_codes.end());
        // Most frequent first, ties by the earlier line. The map's own order goes by the text of
        // the code, and the five shown below could then miss the common ones.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.second.first != b.second.first ? a.second.first > b.second.first
                                                    : a.second.second < b.second.second;
        });
        long long individuals = 0, first_line = 0;
        for (const auto& [code, v] : list) {
            individuals += v.first;
            // The list is in order of count by now, so the smallest line has to be searched for; 0
            // means none yet, as lines count from 1.
            if (first_line == 0 || v.second < first_line) first_line = v.second;
        }
        std::string codes;
        for (std::size_t i = 0; i < list.size() && i < 5; ++i)
            codes += (i > 0 ? ", " : "") + cite(list[i].first) + " (" +
                     std::to_string(list[i].second.first) + ")";
        if (list.size() > 5) codes += ", and " + std::to_string(list.size() - 5) + " more codes";
        messages.warn("\nOther sex codes in the sex column of " + fam_name + " (column 5): " +
                      codes + ", the first at line " + std::to_string(first_line) +
                      "; these codes give unknown sex (" + std::to_string(individuals) +
                      (individuals == 1 ? " individual" : " individuals") +
                      "), as a .fam's codes are 1 (male), 2 (female) and 0 (unknown). Write the "
                      "sexes as 1 and 2, or give them in the life table's sex column\n");
    }
    // Each locus once: a variant named twice, or at one place with the same
    // alleles twice, would count as two loci.
    std::unordered_map<std::string, long long> variants;
    read_lines(bim_name, 6, "chromosome, variant, position in cM, position, allele 1, allele 2",
               copies, [&](const std::vector<std::string>& c, long long line_number) {
                   const std::string place = c[0] + ":" + c[3] + " " + c[4] + "/" + c[5];
                   // Two keys per line share one map; the prefixes keep a variant's name from
                   // being taken for a place. The alleles count in their order, so A/G and G/A at
                   // one position differ. The name "." gives no key, as many lines may carry it.
                   for (const std::string& key :
                        {c[1] == "." ? std::string() : "id " + c[1], "at " + place}) {
                       if (key.empty()) continue;
                       const auto [it, inserted] = variants.emplace(key, line_number);
                       if (!inserted)
                           throw Error("\nDuplicate variant in " + bim_name + ": " + cite(c[1]) +
                                       " (" + place + ") at lines " + std::to_string(it->second) +
                                       " and " + std::to_string(line_number) +
                                       " repeats the variant " + key +
                                       "; each locus must be given once\n");
                   }
                   // A variant without a name is named by where it is.
                   g.loci.push_back(c[1] != "." ? c[1] : c[0] + ":" + c[3]);
               });

    // The whole .bed, read once (a pipe too).
    std::string bed_text;
    const std::string* bed_copy = copies.find(bed_name);
    if (bed_copy == nullptr) {
        InputText bed(bed_name, copies);
        if (!bed.is_open()) cannot_open(bed_name);
        // Opening the file may have put a copy in `copies`, so it is looked up again, and the
        // stream is read here just when there is none.
        bed_copy = copies.find(bed_name);
        if (bed_copy == nullptr) {
            std::ostringstream whole;
            whole << bed.stream().rdbuf();
            bed_text = std::move(whole).str();
            bed_copy = &bed_text;
        }
    }
    const std::string& bed = *bed_copy;
    // Zero-filled, and no more than the bytes present are copied, so a file shorter than three
    // bytes can be tested without reading past its end.
    std::array<std::uint8_t, 3> head{};
    const std::size_t read_count = std::min<std::size_t>(3, bed.size());
    std::memcpy(head.data(), bed.data(), read_count);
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
    // Four samples fit a byte and each variant starts on a new one, so the division rounds up: 5
    // samples take 2 bytes, and 10 such variants with the three header bytes make 23.
    const std::size_t per_locus = (s + 3) / 4;
    const std::size_t size = bed.size();
    const std::size_t expected = 3 + per_locus * l;
    if (size != expected) {
        const std::string done = std::to_string(size) + " bytes, " + std::to_string(expected) +
                                 " expected for the " + std::to_string(l) + " variants of " +
                                 bim_name + " and the " + std::to_string(s) + " samples of " +
                                 fam_name;
        if (size < expected) throw Error("\n" + bed_name + " is truncated: " + done + "\n");
        std::string reason = fam_name + " or " + bim_name + " lists fewer than the .bed holds";
        // A surplus that divides evenly by the variants points to the .fam. With 10 variants and
        // 33 bytes, 30 / 10 = 3 bytes each, which is 9 to 12 samples. The size is above the
        // expected one here, so the quotient is at least 1 and the lower bound cannot drop below
        // 1.
        if (l > 0 && (size - 3) % l == 0) {
            const std::size_t bytes_per_locus = (size - 3) / l;
            reason = fam_name + " lists fewer samples than the .bed holds (" +
                     std::to_string(4 * bytes_per_locus - 3) + " to " +
                     std::to_string(4 * bytes_per_locus) + ")";
        }
        throw Error("\n" + bed_name + " does not fit its .bim and .fam: " + done + "; " + reason +
                    "\n");
    }

    const std::uint8_t* codes = reinterpret_cast<const std::uint8_t*>(bed.data()) + 3;

    // The bits past the last sample of each variant are zero in a .bed that
    // fits its .fam; calls there mean that the .fam lists fewer samples
    // than the .bed holds (less than a byte's worth fewer, or the size
    // would have told).
    if (s % 4 != 0) {
        std::size_t filled = 0;
        // The spare bits are in the last byte of a variant. With 5 samples it holds one call in
        // its low two bits, and shifting by 2 * (5 % 4) = 2 leaves the six that should be zero.
        // The test above also rules out s = 0, which keeps per_locus - 1 in range.
        for (std::size_t k = 0; k < l; ++k)
            if ((codes[per_locus * k + per_locus - 1] >> (2 * (s % 4))) != 0) ++filled;
        if (filled > 0)
            messages.warn("\n" + bed_name + " holds calls past the " + std::to_string(s) +
                          " samples of " + fam_name + " in " + std::to_string(filled) + " of its " +
                          std::to_string(l) +
                          " variants: the .fam may list fewer samples than the .bed holds\n");
    }

    // The genotypes stay in the .bed's own codes (two bits a sample, the
    // first sample in the low bits), read as the individuals are made.
    g.bytes_per_locus = per_locus;
    // Text read by this function is its own and is moved, header included, with codes_from
    // skipping the three bytes. A copy held by `copies` must stay whole, so its codes are copied
    // without the header. After the move neither `bed` nor `codes` may be used.
    if (bed_copy == &bed_text) {
        g.codes = std::move(bed_text);
        g.codes_from = 3;
    } else {
        g.codes.assign(bed.data() + 3, per_locus * l);
    }
    return g;
}

} // namespace parentage
