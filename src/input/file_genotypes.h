// Genotypes read from a genotype file (VCF, BCF, PLINK .bed): the samples
// in file order, the loci kept, and the calls of every sample at every
// locus, packed, from which the two allele values the input table would
// have held are read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace parentage {

// The calls of one locus of a VCF or BCF, in as few bits a sample as its
// values need: 2 bits for the four calls a .bed holds (its own codes, see
// FileGenotypes::pair), 4 bits for two allele values of 0 to 3 (the first
// in the low two bits), else two bytes (the two values in turn). The bytes
// are held by FileGenotypes.
struct LocusCalls {
    std::uint8_t bits = 2; // per sample: 2, 4 or 16
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

struct FileGenotypes {
    std::string name; // the file, as the messages name it
    std::vector<std::string> samples;
    std::vector<std::string> loci; // a name per locus kept
    // From a VCF or BCF: the calls of each locus kept, a sample at a time.
    std::vector<LocusCalls> calls;
    // Keeps the calls of the next locus, `size` bytes at `bytes`, packed in
    // `bits` a sample.
    void keep_calls(std::uint8_t bits, const std::uint8_t* bytes, std::size_t size) {
        if (size > store_left_) {
            // A first piece of 1 MiB, for a small file; then pieces of at
            // least 64 MiB, which the system maps on their own pages: the
            // part not used is never resident, and all of it goes back at
            // once when the calls are let go.
            const std::size_t piece =
                std::max(size, store_.empty() ? std::size_t{1} << 20 : std::size_t{64} << 20);
            store_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(piece));
            store_next_ = store_.back().get();
            store_left_ = piece;
        }
        if (size > 0) std::memcpy(store_next_, bytes, size);
        calls.push_back({bits, store_next_, size});
        store_next_ += size;
        store_left_ -= size;
    }
    // Or, from a PLINK .bed, its own codes (two bits a sample, variant by
    // variant, from `codes_from` on, `bytes_per_locus` a variant): a
    // quarter of a byte a genotype until the individuals are made.
    std::string codes;
    std::size_t codes_from = 0, bytes_per_locus = 0;

    // Roles a PLINK .fam gives (a VCF gives none): each is there when at
    // least one sample has a known value. Sexes 'F', 'M' or 'N'; parents
    // "NA" when unknown.
    bool has_sex = false, has_mother = false, has_father = false;
    std::vector<char> sexes;
    std::vector<std::string> mothers, fathers;

    std::size_t sample_count() const { return samples.size(); }
    std::size_t locus_count() const { return loci.size(); }
    // The two allele values of sample s at locus l, as the input table
    // would hold them (0: missing; the values read are 1 and more).
    void pair(std::size_t l, std::size_t s, std::uint8_t& a, std::uint8_t& b) const {
        // 00 homozygous for A1, 01 missing, 10 heterozygous, 11 homozygous
        // for A2 (A1 is allele 2, A2 allele 1).
        static constexpr std::uint8_t values[4][2] = {{2, 2}, {0, 0}, {1, 2}, {1, 1}};
        if (bytes_per_locus == 0) {
            const LocusCalls& c = calls[l];
            if (c.bits == 2) {
                const unsigned code = (c.bytes[s / 4] >> (2 * (s % 4))) & 3u;
                a = values[code][0];
                b = values[code][1];
            } else if (c.bits == 4) {
                const unsigned two = (c.bytes[s / 2] >> (4 * (s % 2))) & 15u;
                a = static_cast<std::uint8_t>(two & 3u);
                b = static_cast<std::uint8_t>(two >> 2);
            } else {
                a = c.bytes[2 * s];
                b = c.bytes[2 * s + 1];
            }
            return;
        }
        const auto byte =
            static_cast<unsigned char>(codes[codes_from + bytes_per_locus * l + s / 4]);
        const unsigned code = (byte >> (2 * (s % 4))) & 3u;
        a = values[code][0];
        b = values[code][1];
    }
    // The genotypes let go, once the individuals hold them.
    void release() {
        std::vector<LocusCalls>().swap(calls);
        std::vector<std::unique_ptr<std::uint8_t[]>>().swap(store_);
        store_next_ = nullptr;
        store_left_ = 0;
        std::string().swap(codes);
    }

  private:
    std::vector<std::unique_ptr<std::uint8_t[]>> store_; // the bytes of `calls`
    std::uint8_t* store_next_ = nullptr;
    std::size_t store_left_ = 0;
};

} // namespace parentage
