// Genotypes read from a genotype file (VCF, BCF, PLINK .bed): the samples
// in file order, the loci kept, and two allele values per sample and locus,
// as the input table would have held them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace parentage {

struct FileGenotypes {
    std::string name; // the file, as the messages name it
    std::vector<std::string> samples;
    std::vector<std::string> loci; // a name per locus kept
    // Locus by locus, the two allele values of every sample in turn; 0 is a
    // missing allele (the values read are 1 and more).
    std::vector<std::uint8_t> alleles;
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
    // The two allele values of sample s at locus l (0: missing).
    void pair(std::size_t l, std::size_t s, std::uint8_t& a, std::uint8_t& b) const {
        if (bytes_per_locus == 0) {
            const std::uint8_t* x = alleles.data() + 2 * (sample_count() * l + s);
            a = x[0];
            b = x[1];
            return;
        }
        // 00 homozygous for A1, 01 missing, 10 heterozygous, 11 homozygous
        // for A2 (A1 is allele 2, A2 allele 1).
        static constexpr std::uint8_t values[4][2] = {{2, 2}, {0, 0}, {1, 2}, {1, 1}};
        const auto byte =
            static_cast<unsigned char>(codes[codes_from + bytes_per_locus * l + s / 4]);
        const unsigned code = (byte >> (2 * (s % 4))) & 3u;
        a = values[code][0];
        b = values[code][1];
    }
    // The genotypes let go, once the individuals hold them.
    void release() {
        std::vector<std::uint8_t>().swap(alleles);
        std::string().swap(codes);
    }
};

} // namespace parentage
