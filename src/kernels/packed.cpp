#include "kernels/packed.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace parentage {

namespace {
constexpr int missing = -1;

// The kernels are written once, inline, and compiled twice: for any x86-64
// and for processors with the popcount instruction, chosen at run time.
#define KERNEL [[gnu::always_inline]] inline

KERNEL int popc(std::uint64_t x) {
    return std::popcount(x);
}

// Loci at which the sets of allele bits o and c share nothing, added to
// `count` block by block until past max.
template <typename T> KERNEL int by_sets(const T* o, const T* c, int m, int count, int max) {
    int k = 0;
    for (; k + 8 <= m; k += 8) {
        int block = 0;
        for (int u = 0; u < 8; ++u) block += (o[k + u] & c[k + u]) == 0;
        count += block;
        if (count > max) return count;
    }
    for (; k < m; ++k) count += (o[k] & c[k]) == 0;
    return count;
}

#define AVX512 gnu::target("popcnt,avx512f,avx512bw,avx512vpopcntdq")

// by_sets on 512-bit registers: 64 bytes of allele sets a step.
template <typename T>
[[AVX512]] int by_sets_512(const T* o, const T* c, int m, int count, int max) {
    constexpr int step = 64 / static_cast<int>(sizeof(T));
    for (int k = 0; k < m; k += step) {
        const int n = std::min(step, m - k);
        const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        std::uint64_t shared;
        if constexpr (sizeof(T) == 1) {
            const __m512i a = _mm512_maskz_loadu_epi8(valid, o + k);
            shared = _mm512_test_epi8_mask(a, _mm512_maskz_loadu_epi8(valid, c + k));
        } else if constexpr (sizeof(T) == 2) {
            const __mmask32 v = static_cast<__mmask32>(valid);
            const __m512i a = _mm512_maskz_loadu_epi16(v, o + k);
            shared = _mm512_test_epi16_mask(a, _mm512_maskz_loadu_epi16(v, c + k));
        } else if constexpr (sizeof(T) == 4) {
            const __mmask16 v = static_cast<__mmask16>(valid);
            const __m512i a = _mm512_maskz_loadu_epi32(v, o + k);
            shared = _mm512_test_epi32_mask(a, _mm512_maskz_loadu_epi32(v, c + k));
        } else {
            const __mmask8 v = static_cast<__mmask8>(valid);
            const __m512i a = _mm512_maskz_loadu_epi64(v, o + k);
            shared = _mm512_test_epi64_mask(a, _mm512_maskz_loadu_epi64(v, c + k));
        }
        count += std::popcount(valid & ~shared);
        if (count > max) return count;
    }
    return count;
}

// The same for value loci [begin, end), by their alleles.
KERNEL int by_values(const int* o, const int* c, int begin, int end, int count, int max) {
    for (int k = begin; k < end && count <= max; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1], x = c[2 * k], y = c[2 * k + 1];
        if (a == missing || b == missing || x == missing || y == missing) continue;
        if (x != a && x != b && y != a && y != b) ++count;
    }
    return count;
}

// What follows the first words (genotypes::plane_words) for candidate c, whose count over them
// is e (at most max): the other biallelic words, the allele sets and the
// value loci, each stopping once the count is past max.
// F: the words counted already (plane_words unless said).
template <typename T, bool V, int F = static_cast<int>(PackedGenotypes::plane_words)>
KERNEL int rest_of_scan(const PackedGenotypes& g, const std::uint64_t* ro, const T* eo,
                        const int* vo, int c, int e, int max) {
    const int w = g.words();
    constexpr int first_names = F;
    if (w > first_names) {
        const std::uint64_t* rc = g.rest(c);
        for (int m = first_names - 1; m < w - 1 && e <= max; ++m)
            e += popc((ro[2 * m] & rc[2 * m + 1]) | (ro[2 * m + 1] & rc[2 * m]));
        if (e > max) return e;
    }
    const int ne = g.set_count();
    if (ne > 0) {
        if constexpr (V)
            e = by_sets_512(eo, g.sets<T>(c), ne, e, max);
        else
            e = by_sets(eo, g.sets<T>(c), ne, e, max);
        if (e > max) return e;
    }
    const int nv = g.value_count();
    if (nv > ne) e = by_values(vo, g.values(c), ne, nv, e, max);
    return e;
}

// The offspring's side of a scan: its first words and where the rest of
// its genotype lies.
template <typename T> struct OffspringSide {
    std::uint64_t a0, b0, a1, b1, a2, b2;
    const std::uint64_t* ro;
    const T* eo;
    const int* vo;
    OffspringSide(const PackedGenotypes& g, int o)
        : a0(g.plane(0)[o]), b0(g.plane(1)[o]), a1(g.plane(2)[o]), b1(g.plane(3)[o]),
          a2(g.plane(4)[o]), b2(g.plane(5)[o]), ro(g.rest(o)),
          eo(g.set_count() > 0 ? g.sets<T>(o) : nullptr), vo(g.values(o)) {}
};

// Candidates c of [begin, end) one by one. The first words (plane_words) are counted
// together, from the planes across the ranks, with one test after them.
// V: the allele sets compared on 512-bit registers.
template <typename T, bool V>
KERNEL int scan_one_by_one(const PackedGenotypes& g, const OffspringSide<T>& x, int begin, int end,
                           int skip, int max, PassingCandidate* output, int k) {
    if (g.words() == 0) {
        for (int c = begin; c < end; ++c) {
            if (c == skip) continue;
            const int e = rest_of_scan<T, V>(g, x.ro, x.eo, x.vo, c, 0, max);
            if (e <= max) output[k++] = {c, e};
        }
        return k;
    }
    const std::uint64_t *A0 = g.plane(0), *B0 = g.plane(1), *A1 = g.plane(2), *B1 = g.plane(3);
    const std::uint64_t *A2 = g.plane(4), *B2 = g.plane(5);
    for (int c = begin; c < end; ++c) {
        if (c == skip) continue;
        int e = popc((x.a0 & B0[c]) | (x.b0 & A0[c])) + popc((x.a1 & B1[c]) | (x.b1 & A1[c])) +
                popc((x.a2 & B2[c]) | (x.b2 & A2[c]));
        if (e > max) continue;
        e = rest_of_scan<T, V>(g, x.ro, x.eo, x.vo, c, e, max);
        if (e > max) continue; // also every candidate when max is below 0
        output[k++] = {c, e};
    }
    return k;
}

template <typename T>
KERNEL int scan_body(const PackedGenotypes& g, int o, int begin, int end, int skip, int max,
                     PassingCandidate* output) {
    return scan_one_by_one<T, false>(g, OffspringSide<T>(g, o), begin, end, skip, max, output, 0);
}

KERNEL int pairs_body(const std::uint64_t* xm, const std::uint64_t* xf, int nb, int words,
                      int limit, int* positions, int* s) {
    int k = 0;
    const std::size_t step = 2 * static_cast<std::size_t>(words);
    for (int f = 0; f < nb; ++f) {
        const std::uint64_t* x = xf + step * static_cast<std::size_t>(f);
        int sum = 0;
        for (int m = 0; m < words && sum <= limit; ++m)
            sum += popc((xm[2 * m] & x[2 * m]) | (xm[2 * m + 1] & x[2 * m + 1]));
        if (sum <= limit) {
            positions[k] = f;
            s[k] = sum;
            ++k;
        }
    }
    return k;
}

template <typename T>
int scan_base(const PackedGenotypes& g, int o, int begin, int end, int skip, int max,
              PassingCandidate* output) {
    return scan_body<T>(g, o, begin, end, skip, max, output);
}
template <typename T>
[[gnu::target("popcnt")]] int scan_popcnt(const PackedGenotypes& g, int o, int begin, int end,
                                          int skip, int max, PassingCandidate* output) {
    return scan_body<T>(g, o, begin, end, skip, max, output);
}
int pairs_base(const std::uint64_t* xm, const std::uint64_t* xf, int nb, int words, int limit,
               int* positions, int* s) {
    return pairs_body(xm, xf, nb, words, limit, positions, s);
}
[[gnu::target("popcnt")]] int pairs_popcnt(const std::uint64_t* xm, const std::uint64_t* xf, int nb,
                                           int words, int limit, int* positions, int* s) {
    return pairs_body(xm, xf, nb, words, limit, positions, s);
}

// Counts over the first `words` words of the eight candidates from rank c:
// (homA_o & homB_c) | (homB_o & homA_c), the second AND and the OR in one
// ternary-logic instruction ((x & y) | z is its table 0xEA).
template <int W>
[[AVX512, gnu::always_inline]] inline __m512i count_8(const __m512i* o,
                                                      const std::uint64_t* const* P, int c) {
    __m512i e = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (int m = 0; m < W; ++m) {
        const __m512i t = _mm512_and_si512(o[2 * m], _mm512_loadu_si512(P[2 * m + 1] + c));
        const __m512i u =
            _mm512_ternarylogic_epi64(_mm512_loadu_si512(P[2 * m] + c), o[2 * m + 1], t, 0xEA);
        e = _mm512_add_epi64(e, _mm512_popcnt_epi64(u));
    }
    return e;
}

// Eight candidates at a time over the first W words (AVX-512 with the
// 64-bit popcount; W: the words there are, up to plane_words): a mask of
// those within max, then the rest one by one.
template <typename T, int W>
[[AVX512]] int scan_avx512_words(const PackedGenotypes& g, const OffspringSide<T>& x, int o,
                                 int begin, int end, int skip, int max, PassingCandidate* output) {
    constexpr std::size_t np = 2 * PackedGenotypes::plane_words;
    const std::uint64_t* P[np];
    __m512i ov[np];
    for (std::size_t k = 0; k < np; ++k) {
        P[k] = g.plane(static_cast<int>(k));
        ov[k] = _mm512_set1_epi64(static_cast<long long>(g.plane(static_cast<int>(k))[o]));
    }
    const __m512i vmax = _mm512_set1_epi64(max);
    // The candidates within max over the first words of a stretch of
    // ranks are listed first, and the rest of their genotypes asked for;
    // they are finished once those are on their way to the cache.
    constexpr int span_size = 512;
    int ranks[span_size];
    int counts_[span_size];
    alignas(64) long long counts[8];
    const bool far = g.words() > static_cast<int>(PackedGenotypes::plane_words);
    const bool sets = g.set_count() > 0;
    int k = 0;
    int c = begin;
    while (c + 8 <= end) {
        const int stretch_end = std::min(end, c + span_size);
        int nb = 0;
        for (; c + 8 <= stretch_end; c += 8) {
            const __m512i e = count_8<W>(ov, P, c);
            unsigned passed = _mm512_cmple_epi64_mask(e, vmax);
            if (passed == 0) continue;
            _mm512_store_si512(counts, e);
            for (; passed != 0; passed &= passed - 1) {
                const int j = std::countr_zero(passed);
                const int cc = c + j;
                if (far)
                    _mm_prefetch(reinterpret_cast<const char*>(
                                     g.rest(cc) + 2 * (PackedGenotypes::plane_words - 1)),
                                 _MM_HINT_T0);
                if (sets) _mm_prefetch(reinterpret_cast<const char*>(g.sets<T>(cc)), _MM_HINT_T0);
                ranks[nb] = cc;
                counts_[nb] = static_cast<int>(counts[j]);
                ++nb;
            }
        }
        for (int q = 0; q < nb; ++q) {
            const int cc = ranks[q];
            if (cc == skip) continue;
            const int ec = rest_of_scan<T, true>(g, x.ro, x.eo, x.vo, cc, counts_[q], max);
            if (ec <= max) output[k++] = {cc, ec};
        }
    }
    return scan_one_by_one<T, true>(g, x, c, end, skip, max, output, k);
}

template <typename T>
[[AVX512]] int scan_avx512(const PackedGenotypes& g, int o, int begin, int end, int skip, int max,
                           PassingCandidate* output) {
    const OffspringSide<T> x(g, o);
    switch (std::min(g.words(), static_cast<int>(PackedGenotypes::plane_words))) {
    case 0:
        return scan_one_by_one<T, true>(g, x, begin, end, skip, max, output, 0);
    case 1:
        return scan_avx512_words<T, 1>(g, x, o, begin, end, skip, max, output);
    case 2:
        return scan_avx512_words<T, 2>(g, x, o, begin, end, skip, max, output);
    default:
        return scan_avx512_words<T, 3>(g, x, o, begin, end, skip, max, output);
    }
}

// scan_avx512_words for G offspring over the same ranks, each skipping its
// own: the candidates' first words are loaded once for all G.
template <typename T, int W, int G>
[[AVX512]] void scan_avx512_group(const PackedGenotypes& g, const int* o, int begin, int end,
                                  int max, PassingCandidate* const* output, int* found) {
    constexpr std::size_t np = 2 * PackedGenotypes::plane_words;
    const std::uint64_t* P[np];
    __m512i ov[G][2 * W];
    for (std::size_t k = 0; k < np; ++k) P[k] = g.plane(static_cast<int>(k));
    for (int h = 0; h < G; ++h)
        for (int k = 0; k < 2 * W; ++k)
            ov[h][k] = _mm512_set1_epi64(static_cast<long long>(P[k][o[h]]));
    const __m512i vmax = _mm512_set1_epi64(max);
    constexpr int span_size = 256;
    int ranks[G][span_size];
    int counts_[G][span_size];
    alignas(64) long long counts[8];
    const bool far = g.words() > static_cast<int>(PackedGenotypes::plane_words);
    const bool sets = g.set_count() > 0;
    int k[G] = {};
    int c = begin;
    while (c + 8 <= end) {
        const int stretch_end = std::min(end, c + span_size);
        int nb[G] = {};
        for (; c + 8 <= stretch_end; c += 8) {
            // Unrolled (as -O3 does), so that the offspring's words stay in
            // registers whatever the build's optimization level.
            __m512i A[W], B[W];
#pragma GCC unroll 8
            for (int m = 0; m < W; ++m) {
                A[m] = _mm512_loadu_si512(P[2 * m] + c);
                B[m] = _mm512_loadu_si512(P[2 * m + 1] + c);
            }
#pragma GCC unroll 8
            for (int h = 0; h < G; ++h) {
                __m512i e = _mm512_setzero_si512();
#pragma GCC unroll 8
                for (int m = 0; m < W; ++m) {
                    const __m512i t = _mm512_and_si512(ov[h][2 * m], B[m]);
                    const __m512i u = _mm512_ternarylogic_epi64(A[m], ov[h][2 * m + 1], t, 0xEA);
                    e = _mm512_add_epi64(e, _mm512_popcnt_epi64(u));
                }
                unsigned passed = _mm512_cmple_epi64_mask(e, vmax);
                if (passed == 0) continue;
                _mm512_store_si512(counts, e);
                for (; passed != 0; passed &= passed - 1) {
                    const int j = std::countr_zero(passed);
                    const int cc = c + j;
                    if (far)
                        _mm_prefetch(reinterpret_cast<const char*>(
                                         g.rest(cc) + 2 * (PackedGenotypes::plane_words - 1)),
                                     _MM_HINT_T0);
                    if (sets)
                        _mm_prefetch(reinterpret_cast<const char*>(g.sets<T>(cc)), _MM_HINT_T0);
                    ranks[h][nb[h]] = cc;
                    counts_[h][nb[h]] = static_cast<int>(counts[j]);
                    ++nb[h];
                }
            }
        }
        for (int h = 0; h < G; ++h) {
            const OffspringSide<T> x(g, o[h]);
            for (int q = 0; q < nb[h]; ++q) {
                const int cc = ranks[h][q];
                if (cc == o[h]) continue;
                const int ec = rest_of_scan<T, true>(g, x.ro, x.eo, x.vo, cc, counts_[h][q], max);
                if (ec <= max) output[h][k[h]++] = {cc, ec};
            }
        }
    }
    for (int h = 0; h < G; ++h)
        found[h] = scan_one_by_one<T, true>(g, OffspringSide<T>(g, o[h]), c, end, o[h], max,
                                            output[h], k[h]);
}

// A full adder over 512 lanes: the sum and the carry of the bits a, b, c.
[[AVX512, gnu::always_inline]] inline void full_add(__m512i& carry, __m512i& sum, __m512i a,
                                                    __m512i b, __m512i c) {
    carry = _mm512_ternarylogic_epi64(a, b, c, 0xE8); // at least two of the three
    sum = _mm512_ternarylogic_epi64(a, b, c, 0x96);   // an odd number of them
}

// Bits of the counts of the sliced scan: the loci are at most 256.
constexpr int count_bits = 9;

// Adds to the counts c the vectors of a tile at the byte offsets [x, x_end)
// from v, a multiple of eight of them: eight a step through a tree of full
// adders, the eights carried into the high bits. Bit k of every lane's
// count is in c[k] for k < B; c[count_bits] marks the lanes whose count has
// reached 2^B (then the count is above any max of B bits, and its bits are
// no longer kept).
template <int B>
[[AVX512, gnu::always_inline]] inline void
add_slices(__m512i* c, const char* v, const std::uint16_t* x, const std::uint16_t* x_end) {
    for (; x != x_end; x += 8) {
        __m512i twos_a, twos_b, fours_a, fours_b, eights;
        full_add(twos_a, c[0], c[0], _mm512_loadu_si512(v + x[0]), _mm512_loadu_si512(v + x[1]));
        full_add(twos_b, c[0], c[0], _mm512_loadu_si512(v + x[2]), _mm512_loadu_si512(v + x[3]));
        full_add(fours_a, c[1], c[1], twos_a, twos_b);
        full_add(twos_a, c[0], c[0], _mm512_loadu_si512(v + x[4]), _mm512_loadu_si512(v + x[5]));
        full_add(twos_b, c[0], c[0], _mm512_loadu_si512(v + x[6]), _mm512_loadu_si512(v + x[7]));
        full_add(fours_b, c[1], c[1], twos_a, twos_b);
        full_add(eights, c[2], c[2], fours_a, fours_b);
#pragma GCC unroll 8
        for (int k = 3; k < B; ++k) {
            const __m512i carry = _mm512_and_si512(c[k], eights);
            c[k] = _mm512_xor_si512(c[k], eights);
            eights = carry;
        }
        c[count_bits] = _mm512_or_si512(c[count_bits], eights);
    }
}

[[AVX512, gnu::always_inline]] inline void add_slices(int bits, __m512i* c, const char* v,
                                                      const std::uint16_t* x,
                                                      const std::uint16_t* x_end) {
    switch (bits) {
    case 3:
        return add_slices<3>(c, v, x, x_end);
    case 4:
        return add_slices<4>(c, v, x, x_end);
    case 5:
        return add_slices<5>(c, v, x, x_end);
    case 6:
        return add_slices<6>(c, v, x, x_end);
    case 7:
        return add_slices<7>(c, v, x, x_end);
    case 8:
        return add_slices<8>(c, v, x, x_end);
    default:
        return add_slices<count_bits>(c, v, x, x_end);
    }
}

// The lanes of `allowed` whose count (of `bits` bits, as add_slices keeps
// it) is at most max: not above it, from the high bit down; every lane
// when `every`. Into `within` when there is one; whether there is.
[[AVX512, gnu::always_inline]] inline bool passing(const __m512i* c, int bits, int max, bool every,
                                                   __m512i allowed, std::uint64_t* within) {
    __m512i pass = allowed;
    if (!every) {
        __m512i above = c[count_bits], equal = _mm512_set1_epi64(-1);
#pragma GCC unroll 16
        for (int k = count_bits - 1; k >= 0; --k) {
            if (k >= bits) continue;
            if ((max >> k) & 1) {
                equal = _mm512_and_si512(equal, c[k]);
            } else {
                above = _mm512_ternarylogic_epi64(above, equal, c[k], 0xF8); // above | (equal & c)
                equal = _mm512_ternarylogic_epi64(c[k], equal, equal, 0x0C); // equal & ~c
            }
        }
        pass = _mm512_ternarylogic_epi64(above, allowed, allowed, 0x0C); // allowed & ~above
    }
    if (_mm512_test_epi64_mask(pass, pass) == 0) return false;
    _mm512_store_si512(within, pass);
    return true;
}

// The single counts over the sliced loci of up to group_size offspring
// against the ranks [begin, end), a tile of 512 ranks at a time: for each
// offspring, the vectors of the tile at its homozygous loci (homB where it
// is homA, homA where it is homB) are added lane by lane into a count per
// candidate, in as many bits as max needs (add_slices). The first
// plane_words words are counted first; the last sliced word only when a
// lane of the tile is still within max, which few are. Lanes within max
// then go through the rest of their genotypes, in rank order.
template <typename T>
[[AVX512]] void scan_avx512_slices(const PackedGenotypes& g, const int* o,
                                   const SliceList* const* list, int count, int begin, int end,
                                   int max, PassingCandidate* const* output, int* found) {
    constexpr int tile = PackedGenotypes::slice_ranks;
    constexpr int words = static_cast<int>(PackedGenotypes::slice_words);
    for (int h = 0; h < count; ++h) found[h] = 0;
    if (max < 0 || begin >= end) return;
    // The bits of the counts: those of max (at least the three of the
    // adders' tree), all of them when max is past every count.
    const bool every = max >= (1 << count_bits) - 1;
    const int bits =
        every ? count_bits
              : std::max(3, static_cast<int>(std::bit_width(static_cast<unsigned>(max))));
    const bool far = g.words() > words;
    const bool sets = g.set_count() > 0;
    int ranks[group_size][tile];
    int counts[group_size][tile];
    alignas(64) std::uint64_t stored[count_bits][8];
    alignas(64) std::uint64_t within[8];
    for (int t = begin / tile; t * tile < end; ++t) {
        const char* v = reinterpret_cast<const char*>(g.tile(t));
        const int first = t * tile;
        const int lo = std::max(begin, first) - first, hi = std::min(end, first + tile) - first;
        alignas(64) std::uint64_t range[8];
        for (int w = 0; w < 8; ++w) {
            const int from = std::clamp(lo - 64 * w, 0, 64), to = std::clamp(hi - 64 * w, 0, 64);
            range[w] = from >= to ? 0
                                  : (to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) &
                                        ~((std::uint64_t{1} << from) - 1);
        }
        const __m512i in_range = _mm512_load_si512(range);
        int nb[group_size] = {};
        for (int h = 0; h < count; ++h) {
            __m512i c[count_bits + 1];
            for (__m512i& x : c) x = _mm512_setzero_si512();
            const std::uint16_t* x = list[h]->at;
            const int second = list[h]->second, length = list[h]->length;
            // The lanes asked for, but the offspring's own.
            __m512i allowed = in_range;
            const int self = o[h] - first;
            if (self >= 0 && self < tile) {
                alignas(64) std::uint64_t lanes[8];
                std::copy(range, range + 8, lanes);
                lanes[self / 64] &= ~(std::uint64_t{1} << (self % 64));
                allowed = _mm512_load_si512(lanes);
            }
            add_slices(bits, c, v, x, x + second);
            if (!passing(c, bits, max, every, allowed, within)) continue;
            if (second < length) {
                add_slices(bits, c, v, x + second, x + length);
                if (!passing(c, bits, max, every, allowed, within)) continue;
            }
            for (int k = 0; k < bits; ++k) _mm512_store_si512(stored[k], c[k]);
            for (int w = 0; w < 8; ++w)
                for (std::uint64_t p = within[w]; p != 0; p &= p - 1) {
                    const int bit = std::countr_zero(p);
                    int e = 0;
                    for (int k = 0; k < bits; ++k)
                        e |= static_cast<int>((stored[k][w] >> bit) & 1) << k;
                    const int cc = first + 64 * w + bit;
                    if (far)
                        _mm_prefetch(reinterpret_cast<const char*>(g.rest(cc) + 2 * (words - 1)),
                                     _MM_HINT_T0);
                    if (sets)
                        _mm_prefetch(reinterpret_cast<const char*>(g.sets<T>(cc)), _MM_HINT_T0);
                    ranks[h][nb[h]] = cc;
                    counts[h][nb[h]] = e;
                    ++nb[h];
                }
        }
        for (int h = 0; h < count; ++h) {
            if (nb[h] == 0) continue;
            const OffspringSide<T> side(g, o[h]);
            for (int q = 0; q < nb[h]; ++q) {
                const int cc = ranks[h][q];
                const int e = rest_of_scan<T, true, words>(g, side.ro, side.eo, side.vo, cc,
                                                           counts[h][q], max);
                if (e <= max) output[h][found[h]++] = {cc, e};
            }
        }
    }
}

template <typename T>
[[AVX512]] void scan_group_avx512(const PackedGenotypes& g, const int* o, int count, int begin,
                                  int end, int max, PassingCandidate* const* output, int* found) {
    if (g.slice_loci() > 0 && count <= group_size) {
        SliceList lists[group_size];
        const SliceList* l[group_size];
        for (int h = 0; h < count; ++h) {
            slice_list(g, o[h], lists[h]);
            l[h] = &lists[h];
        }
        scan_avx512_slices<T>(g, o, l, count, begin, end, max, output, found);
        return;
    }
    const int words = std::min(g.words(), static_cast<int>(PackedGenotypes::plane_words));
    if (count != group_size || words == 0) {
        for (int h = 0; h < count; ++h)
            found[h] = scan_avx512<T>(g, o[h], begin, end, o[h], max, output[h]);
        return;
    }
    if (words == 1) scan_avx512_group<T, 1, group_size>(g, o, begin, end, max, output, found);
    if (words == 2) scan_avx512_group<T, 2, group_size>(g, o, begin, end, max, output, found);
    if (words == 3) scan_avx512_group<T, 3, group_size>(g, o, begin, end, max, output, found);
}

// Any other instruction set: one offspring after the other.
template <ScanKernel scan>
void scan_group_each(const PackedGenotypes& g, const int* o, int count, int begin, int end, int max,
                     PassingCandidate* const* output, int* found) {
    for (int h = 0; h < count; ++h) found[h] = scan(g, o[h], begin, end, o[h], max, output[h]);
}

template <typename T> ScanKernel scan_for(InstructionSet j) {
    return j == InstructionSet::avx512   ? scan_avx512<T>
           : j == InstructionSet::popcnt ? scan_popcnt<T>
                                         : scan_base<T>;
}
template <typename T> ScanGroupKernel scan_group_for(InstructionSet j) {
    return j == InstructionSet::avx512   ? scan_group_avx512<T>
           : j == InstructionSet::popcnt ? scan_group_each<scan_popcnt<T>>
                                         : scan_group_each<scan_base<T>>;
}

// Shared alleles at one locus, as Individual::shared_alleles counts them.
int shared_at_locus(int a, int b, int x, int y) {
    int ta = 0, tb = 0;
    if (a != missing) {
        if (a == x) ta = 1;
        if (a == y) ta += 2;
    }
    if (b != missing) {
        if (b == x) tb = 1;
        if (b == y) tb += 2;
    }
    if (ta + tb == 0) return 0;
    if (ta == 3 && tb == 3) return 2;
    if (ta == tb || ta == 0 || tb == 0) return 1;
    return 2;
}
KERNEL int shared_body(const PackedGenotypes& g, int o, int c) {
    int total = 0;
    const std::uint64_t* po = g.carries(o);
    const std::uint64_t* pc = g.carries(c);
    for (int m = 0; m < g.words(); ++m) {
        const PackedGenotypes::Homozygotes ho = g.homs(o, m), hc = g.homs(c, m);
        const std::uint64_t oa = po[3 * m], ob = po[3 * m + 1];
        const std::uint64_t ca = pc[3 * m], cb = pc[3 * m + 1];
        // One for each allele of the offspring's that the candidate carries,
        // a second where both are the same homozygote or both heterozygous.
        const std::uint64_t one = (oa & ca) | (ob & cb);
        const std::uint64_t both = (ho.a & hc.a) | (ho.b & hc.b) | (oa & ob & ca & cb);
        total += popc(one) + popc(both);
    }
    const int* vo = g.values(o);
    const int* vc = g.values(c);
    for (int k = 0; k < g.value_count(); ++k)
        total += shared_at_locus(vo[2 * k], vo[2 * k + 1], vc[2 * k], vc[2 * k + 1]);
    return total;
}

int shared_base(const PackedGenotypes& g, int o, int c) {
    return shared_body(g, o, c);
}
[[gnu::target("popcnt")]] int shared_popcnt(const PackedGenotypes& g, int o, int c) {
    return shared_body(g, o, c);
}
} // namespace

void slice_list(const PackedGenotypes& g, int o, SliceList& list) {
    const int sliced = g.slice_loci() / 64;
    const int staged = std::min(sliced, static_cast<int>(PackedGenotypes::plane_words));
    const std::uint16_t zero = static_cast<std::uint16_t>(64 * 2 * g.slice_loci());
    std::uint16_t* at = list.at;
    int n = 0;
    list.second = -1;
    for (int m = 0; m < sliced; ++m) {
        if (m == staged) {
            while (n % 8 != 0) at[n++] = zero;
            list.second = n;
        }
        const PackedGenotypes::Homozygotes x = g.homs(o, m);
        for (std::uint64_t a = x.a; a != 0; a &= a - 1)
            at[n++] = static_cast<std::uint16_t>(64 * (2 * (64 * m + std::countr_zero(a)) + 1));
        for (std::uint64_t b = x.b; b != 0; b &= b - 1)
            at[n++] = static_cast<std::uint16_t>(64 * 2 * (64 * m + std::countr_zero(b)));
    }
    while (n % 8 != 0) at[n++] = zero;
    list.length = n;
    if (list.second < 0) list.second = n;
}

InstructionSet best_instruction_set() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("popcnt"))
        return InstructionSet::avx512;
    return __builtin_cpu_supports("popcnt") ? InstructionSet::popcnt : InstructionSet::base;
}

Kernels choose_kernels(const PackedGenotypes& g) {
    return choose_kernels(g, best_instruction_set());
}

Kernels choose_kernels(const PackedGenotypes& g, InstructionSet j) {
    const bool instruction = j != InstructionSet::base;
    Kernels k{};
    switch (g.width()) {
    case 1:
        k.scan = scan_for<std::uint8_t>(j);
        k.scan_group = scan_group_for<std::uint8_t>(j);
        break;
    case 2:
        k.scan = scan_for<std::uint16_t>(j);
        k.scan_group = scan_group_for<std::uint16_t>(j);
        break;
    case 4:
        k.scan = scan_for<std::uint32_t>(j);
        k.scan_group = scan_group_for<std::uint32_t>(j);
        break;
    default:
        k.scan = scan_for<std::uint64_t>(j);
        k.scan_group = scan_group_for<std::uint64_t>(j);
        break;
    }
    k.scan_sliced = nullptr;
    if (j == InstructionSet::avx512 && g.slice_loci() > 0) {
        switch (g.width()) {
        case 1:
            k.scan_sliced = scan_avx512_slices<std::uint8_t>;
            break;
        case 2:
            k.scan_sliced = scan_avx512_slices<std::uint16_t>;
            break;
        case 4:
            k.scan_sliced = scan_avx512_slices<std::uint32_t>;
            break;
        default:
            k.scan_sliced = scan_avx512_slices<std::uint64_t>;
            break;
        }
    }
    k.pairs = instruction ? pairs_popcnt : pairs_base;
    k.shared = instruction ? shared_popcnt : shared_base;
    return k;
}

void pair_masks(const PackedGenotypes& g, int o, std::uint64_t* k1, std::uint64_t* k2) {
    const std::uint64_t* p = g.carries(o);
    for (int m = 0; m < g.words(); ++m) {
        const std::uint64_t a = p[3 * m], b = p[3 * m + 1], typed = p[3 * m + 2];
        const std::uint64_t ab = a & b;
        k1[m] = ab | (b & ~a & ~typed);
        k2[m] = ab | (a & ~b & ~typed);
    }
}

void pair_planes(const PackedGenotypes& g, int o, int c, const std::uint64_t* k1,
                 const std::uint64_t* k2, std::uint64_t* x) {
    const int w = g.words();
    for (int m = 0; m < w; ++m) {
        const PackedGenotypes::Homozygotes h = g.homs(c, m);
        x[2 * m] = h.a & k1[m];
        x[2 * m + 1] = h.b & k2[m];
    }
    const int total = g.pair_words();
    for (int m = w; m < total; ++m) x[2 * m] = x[2 * m + 1] = 0;
    const int* vo = g.values(o);
    const int* vc = g.values(c);
    for (int k = 0; k < g.value_count(); ++k) {
        const int px = vc[2 * k], py = vc[2 * k + 1];
        if (px == missing || py == missing) continue; // a parent with a gap gives anything
        const int a = vo[2 * k], b = vo[2 * k + 1];
        bool x1 = false, x2 = false;
        if (a != missing && b != missing) {
            if (a == b) continue;
            const bool carries_a = px == a || py == a, carries_b = px == b || py == b;
            x1 = carries_a && !carries_b;
            x2 = carries_b && !carries_a;
        } else if (a != missing || b != missing) {
            const int alone = a != missing ? a : b;
            x1 = px != alone && py != alone;
        }
        const std::size_t word = static_cast<std::size_t>(w + k / 64);
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        if (x1) x[2 * word] |= bit;
        if (x2) x[2 * word + 1] |= bit;
    }
}

} // namespace parentage
