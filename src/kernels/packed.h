// Exclusion kernels over the compact genotype tables (genotypes.h): the
// single-parent count of an offspring against a run of candidates, and the
// pair test. They give exactly the counts of Individual::exclusion and
// Individual::pair_exclusion wherever those are within max_incomp, and a value
// above max_incomp wherever those are.
//
// Biallelic loci. An offspring and a candidate, both typed, are incompatible
// at a locus when they are opposite homozygotes, so the single count over 64
// loci is a popcount of (homA_o & homB_c) | (homB_o & homA_c).
//
// Pairs. At a locus where a candidate parent excludes alone, the pair test
// counts 1 for that parent (2 when both exclude). Where neither excludes, the
// pair still fails (counts 1) when neither "mother gives a, father gives b"
// nor the reverse can hold, for the offspring's alleles a and b:
//  - offspring a/b heterozygous: both parents carry a and not b, or both
//    carry b and not a (both typed);
//  - offspring typed at one allele b only: both parents typed without b.
// So pair count = e_mother + e_father + S, where S counts the loci of that
// joint kind. For each candidate of an offspring two planes X1, X2 mark
// where it is "a only" and "b only" (for a half-typed offspring X1 marks
// "without b"), and S = popcount((X1_m & X1_f) | (X2_m & X2_f)).
#pragma once

#include <cstdint>

#include "genotypes/packed_genotypes.h"

namespace parentage {

// A candidate that passed the single test: its rank and its count.
struct PassingCandidate {
    int rank;
    int excluded;
};

// Single counts of the offspring of rank `o` against the ranks [begin, end)
// but `skip`; writes those within `max` to `output` and returns how many.
using ScanKernel = int (*)(const PackedGenotypes& g, int o, int begin, int end, int skip, int max,
                           PassingCandidate* output);

// The scan of `count` offspring (at most group_size; ranks o[0 .. count))
// over the same ranks [begin, end), each skipping its own rank: found[h]
// candidates of offspring h written to output[h], as the scan gives them.
inline constexpr int group_size = 4;
using ScanGroupKernel = void (*)(const PackedGenotypes& g, const int* o, int count, int begin,
                                 int end, int max, PassingCandidate* const* output, int* found);

// The sliced scan (PackedGenotypes' slices, on processors with AVX-512):
// an offspring's list of the tile vectors to add (those of the opposite
// homozygote at each of its homozygous sliced loci, by their offsets in
// bytes from the tile's start), made once per
// offspring (slice_list), those of the first plane_words words in
// [0, second), those of the last sliced word in [second, length), each part
// a multiple of eight long.
struct SliceList {
    std::uint16_t at[64 * PackedGenotypes::slice_words + 16];
    int second, length;
};
void slice_list(const PackedGenotypes& g, int o, SliceList& list);

// The scan of `count` offspring (at most group_size), as ScanGroupKernel,
// from their lists; best with [begin, end) within one tile of slice_ranks.
using SliceScanKernel = void (*)(const PackedGenotypes& g, const int* o, const SliceList* const* l,
                                 int count, int begin, int end, int max,
                                 PassingCandidate* const* output, int* found);

// For a mother's planes xm (2 * words words, X1 and X2 word by word) and `nb`
// fathers' planes side by side from xf: writes the positions k of the
// fathers whose S is at most `limit`, and their S, and returns how many.
using PairTestKernel = int (*)(const std::uint64_t* xm, const std::uint64_t* xf, int nb, int words,
                               int limit, int* positions, int* s);

// Individual::shared_alleles of the offspring of rank o with the candidate of
// rank c.
using SharedAllelesKernel = int (*)(const PackedGenotypes& g, int o, int c);

struct Kernels {
    ScanKernel scan;
    ScanGroupKernel scan_group;
    SliceScanKernel scan_sliced; // null where there are no slices or no AVX-512
    PairTestKernel pairs;
    SharedAllelesKernel shared;
};

// Instruction sets the kernels are compiled for: any x86-64, the popcount
// instruction, AVX-512 with its 64-bit popcount (the scan only).
enum class InstructionSet { base, popcnt, avx512 };
// The best this processor runs.
InstructionSet best_instruction_set();

// The kernels for this table on this processor.
Kernels choose_kernels(const PackedGenotypes& g);
// The kernels compiled for `j` (which the processor must run); every set
// gives the same counts.
Kernels choose_kernels(const PackedGenotypes& g, InstructionSet j);

// The offspring's masks of the joint loci, for pair_planes: K1 where the
// offspring is heterozygous or typed at its second allele only, K2 where it
// is heterozygous or typed at its first only (biallelic words).
void pair_masks(const PackedGenotypes& g, int o, std::uint64_t* k1, std::uint64_t* k2);

// The X1, X2 planes of candidate c for offspring o (2 * pair_words() words);
// k1, k2 from pair_masks.
void pair_planes(const PackedGenotypes& g, int o, int c, const std::uint64_t* k1,
                 const std::uint64_t* k2, std::uint64_t* x);

} // namespace parentage
