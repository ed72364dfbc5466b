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

    // Roles a PLINK .fam gives (a VCF gives none): each is there when at
    // least one sample has a known value. Sexes 'F', 'M' or 'N'; parents
    // "NA" when unknown.
    bool has_sex = false, has_mother = false, has_father = false;
    std::vector<char> sexes;
    std::vector<std::string> mothers, fathers;

    std::size_t sample_count() const { return samples.size(); }
    std::size_t locus_count() const { return loci.size(); }
    const std::uint8_t* locus(std::size_t l) const {
        return alleles.data() + 2 * sample_count() * l;
    }
};

} // namespace parentage
