/*
 * Lays out the genotypes of a ranked list of individuals as compact rows, one per rank. The first
 * PackedGenotypes constructor surveys the population, sorts the loci by their number of alleles
 * into bits, sets or plain values, then allocates, packs each row and transposes the homozygotes
 * into slices, in that order, as each step reads what the one before it left. GenotypeClasses
 * instead gives each genotype of a locus a small number and stores those numbers in the narrowest
 * width that holds them. Both have a second constructor that takes the layout of an existing
 * object, copies the rows already there and makes the others from the alleles.
 */
#include "genotypes/packed_genotypes.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <type_traits>
#include <unordered_map>

#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"

namespace parentage {

namespace {
// No allele may have this value: it also fills the values of rows not yet packed and marks the
// unused slots of AlleleList::recent.
constexpr int missing = -1;

// Loci of at most this many alleles number their genotype classes by the
// pair of allele positions itself; wider ones by first appearance.
constexpr int dense_alleles = 255;

// The position of an allele value in the frequency table's list of one
// locus; the list's size for a missing value or one not listed.
class AllelePositions {
  public:
    explicit AllelePositions(const std::vector<int>& list)
        : list_(list), na_(static_cast<int>(list.size())) {
        // Three ways to look up, by the shape of the list: up to 8 values are scanned, values
        // spanning less than 65536 index a table directly, and the others go to a hash map. An
        // empty list ends here too, before its minimum is read.
        if (na_ <= 8) return;
        const auto [mn, mx] = std::minmax_element(list.begin(), list.end());
        // Widened first, as the difference of two far-apart ints can overflow. Values from 100 to
        // 350 give base_ 100 and a table of 251 entries, where those for values not listed keep
        // na_.
        if (static_cast<long long>(*mx) - *mn < 65536) {
            base_ = *mn;
            table_.assign(static_cast<std::size_t>(*mx - *mn + 1), na_);
            for (int k = 0; k < na_; ++k)
                table_[static_cast<std::size_t>(list[static_cast<std::size_t>(k)] - base_)] = k;
        } else {
            for (int k = 0; k < na_; ++k) index_.emplace(list[static_cast<std::size_t>(k)], k);
        }
    }
    int operator()(int x) const {
        if (x == missing) return na_;
        if (na_ <= 8) {
            // The first place of x, without a branch on the values (those of
            // a SNP come at random).
            int found = na_;
            // Going down from the end, the last match written is the lowest place.
            for (int k = na_ - 1; k >= 0; --k)
                found = list_[static_cast<std::size_t>(k)] == x ? k : found;
            return found;
        }
        if (!table_.empty()) {
            // A value outside the span of the list, on either side, fails the test below and gives
            // na_ like an unlisted one inside it.
            const long long d = static_cast<long long>(x) - base_;
            return d >= 0 && d < static_cast<long long>(table_.size())
                       ? table_[static_cast<std::size_t>(d)]
                       : na_;
        }
        const auto it = index_.find(x);
        return it == index_.end() ? na_ : it->second;
    }
    int size() const { return na_; }

  private:
    // A reference, not a copy: the list must outlive this object and stay unchanged, as the table
    // and the map are built from it once.
    const std::vector<int>& list_;
    int na_;
    int base_ = 0;
    std::vector<int> table_;
    std::unordered_map<int, int> index_;
};

} // namespace

namespace {

// What the table says about one locus: its alleles in order of first
// appearance, and how much it tells unrelated individuals apart.
struct LocusSurvey {
    // This order fixes the layout: the place of an allele here is its bit in a set, and places 0
    // and 1 are the alleles a and b of a biallelic locus.
    std::vector<int> alleles;
    // On two scales, by the number of alleles (see survey_loci), so only loci of the same kind may
    // be ranked against each other.
    double power = 0.0;
};

// The alleles of one locus in order of first appearance, with their copies
// and their homozygotes. Lists of a few alleles are searched in order; a
// locus with many is given an index.
struct AlleleList {
    std::vector<int> alleles;
    std::vector<long long> copies, homs;
    // Empty until the list passes 64 alleles; once it has entries it must hold every allele, since
    // find then looks nowhere else.
    std::unordered_map<int, std::size_t> index;
    // Past a few alleles, the last place found for each of 64 slots of
    // values: most look-ups end there.
    std::vector<std::pair<int, int>> recent;

    // The place of x, which is added with zero counts when new, so the result can index copies and
    // homs at once. Places are not reassigned afterwards, which keeps those remembered in `recent`
    // valid.
    std::size_t position(int x) {
        // The first two alleles (those of a SNP) without a call, and
        // without a branch on which of them x is.
        if (alleles.size() >= 2) {
            const bool first = alleles[0] == x, second = alleles[1] == x;
            // The comparison with the second allele is itself the place: 0 when x is the first, 1
            // when it is the second.
            if (first | second) return static_cast<std::size_t>(second);
        }
        return position_further(x);
    }
    [[gnu::noinline]] std::size_t position_further(int x) {
        // A multiplicative hash on 32 bits, of which the shift keeps the top 6: a slot from 0 to
        // 63.
        const std::size_t slot = (static_cast<unsigned>(x) * 2654435761u) >> 26;
        // Unused slots hold `missing`, so x must be a real allele; count_locus tests for that
        // before it asks.
        if (!recent.empty() && recent[slot].first == x)
            return static_cast<std::size_t>(recent[slot].second);
        const std::size_t k = find(x);
        if (alleles.size() >= 8) {
            if (recent.empty()) recent.assign(64, {missing, 0});
            recent[slot] = {x, static_cast<int>(k)};
        }
        return k;
    }
    std::size_t find(int x) {
        if (index.empty()) {
            for (std::size_t k = 0; k < alleles.size(); ++k)
                if (alleles[k] == x) return k;
        } else {
            const auto it = index.find(x);
            if (it != index.end()) return it->second;
        }
        alleles.push_back(x);
        copies.push_back(0);
        homs.push_back(0);
        // The 65th allele brings in the index, filled with all 65 at once; from the 66th on, only
        // the new one is added.
        if (!index.empty() || alleles.size() > 64) {
            if (index.empty())
                for (std::size_t k = 0; k < alleles.size(); ++k) index.emplace(alleles[k], k);
            else
                index.emplace(x, alleles.size() - 1);
        }
        return alleles.size() - 1;
    }
    // An individual typed at one allele still counts that copy. The homozygote test stands inside
    // the check of b, so two missing alleles do not count as a homozygote.
    void count_locus(int a, int b) {
        if (a != missing) ++copies[position(a)];
        if (b != missing) {
            const std::size_t pb = position(b);
            ++copies[pb];
            if (a == b) ++homs[pb];
        }
    }
};

// Every locus surveyed over the population: blocks of individuals on the
// threads (each individual's alleles read in one go), then the blocks'
// lists put together in block order, so the order of first appearance is
// that of the population.
std::vector<LocusSurvey> survey_loci(const std::vector<Individual>& pop, std::size_t loci,
                                     int threads) {
    const long long n = static_cast<long long>(pop.size());
    const long long block = 2048;
    // Rounded up: 5000 individuals make 3 blocks, the last one of 904.
    const std::size_t block_count = static_cast<std::size_t>((n + block - 1) / block);
    std::vector<std::vector<AlleleList>> parts(block_count, std::vector<AlleleList>(loci));
    // Each block fills only its own entry of parts, found by d / block, so no lock is needed. This
    // relies on each range lying within a single block of that size.
    for_blocks(n, threads, block, [&](long long d, long long f) {
        std::vector<AlleleList>& p = parts[static_cast<std::size_t>(d / block)];
        std::vector<int> alleles;
        for (long long i = d; i < f; ++i) {
            pop[static_cast<std::size_t>(i)].genotype.values(alleles);
            const int* t = alleles.data();
            for (std::size_t l = 0; l < loci; ++l) p[l].count_locus(t[2 * l], t[2 * l + 1]);
        }
    });
    std::vector<LocusSurvey> seen_values(loci);
    for_blocks(static_cast<long long>(loci), threads, 16, [&](long long d, long long f) {
        for (long long ll = d; ll < f; ++ll) {
            const std::size_t l = static_cast<std::size_t>(ll);
            AlleleList all;
            for (const std::vector<AlleleList>& p : parts) {
                const AlleleList& x = p[l];
                for (std::size_t k = 0; k < x.alleles.size(); ++k) {
                    // May append to `all`, so the place is taken before the counts at it are
                    // touched.
                    const std::size_t q = all.position(x.alleles[k]);
                    all.copies[q] += x.copies[k];
                    all.homs[q] += x.homs[k];
                }
            }
            LocusSurvey& v = seen_values[l];
            const double nd = static_cast<double>(n);
            if (all.alleles.size() <= 2) {
                // Chance that two individuals drawn at random are opposite
                // homozygotes: the one way a biallelic locus excludes.
                const double aa = all.homs.empty() ? 0.0 : static_cast<double>(all.homs[0]);
                const double bb = all.homs.size() < 2 ? 0.0 : static_cast<double>(all.homs[1]);
                // With 100 individuals, 30 homozygous for one allele and 20 for the other, this is
                // 2 x 0.3 x 0.2 = 0.12. The divisor is the whole population, so untyped
                // individuals lower the power of a locus.
                v.power = n > 0 ? 2.0 * (aa / nd) * (bb / nd) : 0.0;
            } else {
                // Not zero here: a locus on this path has at least three alleles, each listed
                // because a copy was met. Copies of 50, 30 and 20 give a sum of squares of 0.38
                // and a power of 0.62.
                long long total = 0;
                for (const long long c : all.copies) total += c;
                double sum = 0.0;
                for (const long long c : all.copies) {
                    const double fr = static_cast<double>(c) / static_cast<double>(total);
                    sum += fr * fr;
                }
                v.power = 1.0 - sum; // expected heterozygosity
            }
            v.alleles = std::move(all.alleles);
        }
    });
    return seen_values;
}

// Loci in decreasing power, ties in locus order.
void sort_by_power(std::vector<int>& loci, const std::vector<LocusSurvey>& seen_values) {
    std::stable_sort(loci.begin(), loci.end(), [&](int x, int y) {
        return seen_values[static_cast<std::size_t>(x)].power >
               seen_values[static_cast<std::size_t>(y)].power;
    });
}
} // namespace

// The survey covers all of pop, even individuals left out of `order`, so the allele lists hold
// their alleles too. An individual without a rank keeps -1 in rank_.
PackedGenotypes::PackedGenotypes(const std::vector<Individual>& pop, const std::vector<int>& order,
                                 int locus_count, int threads, bool slices)
    : n_(static_cast<int>(order.size())), order_(order), rank_(pop.size(), -1) {
    for (int r = 0; r < n_; ++r)
        rank_[static_cast<std::size_t>(order_[static_cast<std::size_t>(r)])] = r;
    const std::size_t loci = static_cast<std::size_t>(std::max(0, locus_count));

    const std::vector<LocusSurvey> seen_values = survey_loci(pop, loci, threads);
    std::vector<int> multi, wide;
    for (std::size_t l = 0; l < loci; ++l) {
        // A locus with no allele seen goes with the biallelic ones. 64 is the limit for a set
        // because the widest set is one 64-bit word; beyond it only the two allele values are
        // kept.
        const std::size_t k = seen_values[l].alleles.size();
        if (k <= 2)
            loci_bi_.push_back(static_cast<int>(l));
        else if (k <= 64)
            multi.push_back(static_cast<int>(l));
        else
            wide.push_back(static_cast<int>(l));
    }
    sort_by_power(loci_bi_, seen_values);
    sort_by_power(multi, seen_values);
    words_ = static_cast<int>((loci_bi_.size() + 63) / 64);
    set_count_ = static_cast<int>(multi.size());
    // The multi-allelic loci must come first and in this order: set k and the list set_alleles_[k]
    // belong to locus value_loci_[k], which pack and holds rely on.
    value_loci_ = multi;
    value_loci_.insert(value_loci_.end(), wide.begin(), wide.end());
    value_count_ = static_cast<int>(value_loci_.size());

    for (const int l : loci_bi_)
        bit_alleles_.push_back(seen_values[static_cast<std::size_t>(l)].alleles);
    std::size_t most = 0;
    for (const int l : multi) {
        set_alleles_.push_back(seen_values[static_cast<std::size_t>(l)].alleles);
        most = std::max(most, set_alleles_.back().size());
    }
    // Bytes of one set, the same for all these loci, so the widest decides: one locus of 17
    // alleles puts every set on 4 bytes.
    width_ = most <= 8 ? 1 : most <= 16 ? 2 : most <= 32 ? 4 : 8;
    allocate();
    pack(
        [&](std::size_t r, std::vector<int>& buffer) {
            pop[static_cast<std::size_t>(order_[r])].genotype.values(buffer);
            return static_cast<const int*>(buffer.data());
        },
        threads);
    build_slices(slices, threads);
}

// Takes the loci, their order and their allele lists from base without a new survey. `from` is
// indexed by individual and gives its number in base, or negative for one to pack afresh. An
// individual taken from base must have a rank there, since that rank becomes an offset into base's
// arrays.
PackedGenotypes::PackedGenotypes(const PackedGenotypes& base, const std::vector<Individual>& pop,
                                 const std::vector<int>& order, const std::vector<int>& from,
                                 int threads)
    : n_(static_cast<int>(order.size())), words_(base.words_), set_count_(base.set_count_),
      width_(base.width_), value_count_(base.value_count_), order_(order), rank_(from.size(), -1),
      loci_bi_(base.loci_bi_), value_loci_(base.value_loci_), bit_alleles_(base.bit_alleles_),
      set_alleles_(base.set_alleles_) {
    for (int r = 0; r < n_; ++r)
        rank_[static_cast<std::size_t>(order_[static_cast<std::size_t>(r)])] = r;
    allocate();
    pack(
        [&](std::size_t r, std::vector<int>& buffer) -> const int* {
            const std::size_t i = static_cast<std::size_t>(order_[r]);
            // Tells pack to leave this row as allocate filled it; the copy below then writes it.
            if (from[i] >= 0) return nullptr;
            pop[i].genotype.values(buffer);
            return buffer.data();
        },
        threads);
    // The rows of base's individuals, as they are there.
    const std::size_t n = static_cast<std::size_t>(n_), bn = static_cast<std::size_t>(base.n_);
    const std::size_t w = static_cast<std::size_t>(words_);
    const std::size_t rest = 2 * (w > 0 ? w - 1 : 0);
    const std::size_t values = 2 * static_cast<std::size_t>(value_count_);
    const std::size_t sets = static_cast<std::size_t>(set_count_);
    const auto copy_row = [](const auto& source, auto& target, std::size_t size,
                             std::size_t from_row, std::size_t to_row) {
        std::copy_n(source.data() + size * from_row, size, target.data() + size * to_row);
    };
    for_blocks(n_, threads, 1024, [&](long long d, long long f) {
        for (long long rr = d; rr < f; ++rr) {
            const std::size_t r = static_cast<std::size_t>(rr);
            const int j = from[static_cast<std::size_t>(order_[r])];
            if (j < 0) continue;
            // The same individual can stand at another rank in base, so source and target rows
            // differ.
            const std::size_t b = static_cast<std::size_t>(base.rank(j));
            copy_row(base.carries_, carries_, 3 * w, b, r);
            copy_row(base.rest_, rest_, rest, b, r);
            // The planes run across the ranks, one column after another, and the column length is
            // n here but bn in base. A row's words are therefore n apart and are copied one at a
            // time.
            for (std::size_t k = 0; k < 2 * plane_words; ++k)
                planes_[k * n + r] = base.planes_[k * bn + b];
            copy_row(base.values_, values_, values, b, r);
            if (width_ == 1) copy_row(base.sets8_, sets8_, sets, b, r);
            if (width_ == 2) copy_row(base.sets16_, sets16_, sets, b, r);
            if (width_ == 4) copy_row(base.sets32_, sets32_, sets, b, r);
            if (width_ == 8) copy_row(base.sets64_, sets64_, sets, b, r);
        }
    });
    // The slices where base has them, built from the rows as they are now.
    build_slices(base.slice_loci_ > 0, threads);
}

// Whether every allele of freq at the loci kept as bits or sets has a place in the lists here. A
// locus that freq lacks fails. Loci kept only as values are not looked at, since they have no list
// an allele could be absent from.
bool PackedGenotypes::holds(const AlleleProbabilities& freq) const {
    const auto within = [&](int l, const std::vector<int>& list) {
        const std::size_t sl = static_cast<std::size_t>(l);
        if (sl >= freq.allele_values.size()) return false;
        for (const int a : freq.allele_values[sl])
            if (std::find(list.begin(), list.end(), a) == list.end()) return false;
        return true;
    };
    for (std::size_t b = 0; b < loci_bi_.size(); ++b)
        if (!within(loci_bi_[b], bit_alleles_[b])) return false;
    for (std::size_t k = 0; k < set_alleles_.size(); ++k)
        if (!within(value_loci_[k], set_alleles_[k])) return false;
    return true;
}

void PackedGenotypes::allocate() {
    const std::size_t n = static_cast<std::size_t>(n_);
    const std::size_t w = static_cast<std::size_t>(words_);
    const std::size_t sets = static_cast<std::size_t>(set_count_) * n;
    // The zeros matter: pack only adds bits to the planes, rest and carries with OR, so a row must
    // start out clear.
    planes_.assign(2 * plane_words * n, 0);
    rest_.assign(2 * (w > 0 ? w - 1 : 0) * n, 0);
    carries_.assign(3 * w * n, 0);
    values_.assign(2 * static_cast<std::size_t>(value_count_) * n, missing);
    if (width_ == 1) sets8_.assign(sets, 0);
    if (width_ == 2) sets16_.assign(sets, 0);
    if (width_ == 4) sets32_.assign(sets, 0);
    if (width_ == 8) sets64_.assign(sets, 0);
}

// `read` gives the alleles of the individual at a rank, two per locus, or null to skip the row; it
// may use the buffer, which belongs to the running block. Each rank writes only its own words, so
// the blocks need no lock.
template <typename Read> void PackedGenotypes::pack(Read read, int threads) {
    const std::size_t n = static_cast<std::size_t>(n_);
    const std::size_t w = static_cast<std::size_t>(words_);
    const std::size_t m = set_alleles_.size();
    std::vector<AllelePositions> positions;
    positions.reserve(m);
    for (const std::vector<int>& al : set_alleles_) positions.emplace_back(al);
    // The allele bits of each multi-allelic locus: every bit when an allele
    // is missing.
    const auto put_sets = [&](auto& v, std::size_t sr, const int* genotype) {
        using T = typename std::remove_reference_t<decltype(v)>::value_type;
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t l = static_cast<std::size_t>(value_loci_[k]);
            const int a = genotype[2 * l], b = genotype[2 * l + 1];
            T set = static_cast<T>(~T{0});
            if (a != missing && b != missing) {
                // The bits of the two alleles' places in the locus's list.
                const AllelePositions& at = positions[k];
                // With the list 120, 124, 130, genotype 120/130 has places 0 and 2 and the set 1 +
                // 4 = 5, while 124/124 gives the single bit 2. An unlisted allele has place size()
                // and sets no bit, unlike a missing one, which sets them all.
                const int pa = at(a), pb = at(b);
                set = 0;
                if (pa < at.size()) set = static_cast<T>(set | (T{1} << pa));
                if (pb < at.size()) set = static_cast<T>(set | (T{1} << pb));
            }
            v[sr * m + k] = set;
        }
    };
    for_blocks(n_, threads, 256, [&](long long d, long long f) {
        std::vector<int> buffer;
        for (long long r = d; r < f; ++r) {
            const std::size_t sr = static_cast<std::size_t>(r);
            const int* genotype = read(sr, buffer);
            if (genotype == nullptr) continue;
            std::uint64_t* p = carries_.data() + 3 * w * sr;
            for (std::size_t b = 0; b < loci_bi_.size(); ++b) {
                const std::size_t l = static_cast<std::size_t>(loci_bi_[b]);
                const std::vector<int>& al = bit_alleles_[b];
                const int x = genotype[2 * l], y = genotype[2 * l + 1];
                // Without branches: the alleles of a SNP come at random.
                const int first = al.empty() ? missing : al[0];
                const int second = al.size() > 1 ? al[1] : missing;
                // The test of `first` and `second` against missing is needed at loci with fewer
                // than two alleles: without it an untyped individual would match the placeholder
                // and seem to carry the allele.
                const std::uint64_t a = (first != missing) & ((x == first) | (y == first));
                const std::uint64_t bb = (second != missing) & ((x == second) | (y == second));
                // Half-typed individuals keep their carried allele but are not typed, so they
                // enter neither homozygote word below. Reading "one allele and not the other" as a
                // homozygote rests on the list holding every allele of the locus.
                const std::uint64_t typed = (x != missing) & (y != missing);
                // Locus 70 in the sorted order is bit 6 of word 1.
                const std::size_t word = b / 64;
                const int shift = static_cast<int>(b % 64);
                p[3 * word] |= a << shift;
                p[3 * word + 1] |= bb << shift;
                p[3 * word + 2] |= typed << shift;
                // Word 0 lives in the planes across the ranks alone.
                std::uint64_t* hom_a =
                    word == 0 ? &planes_[sr] : rest_.data() + 2 * (w - 1) * sr + 2 * (word - 1);
                std::uint64_t* hom_b = word == 0 ? &planes_[n + sr] : hom_a + 1;
                *hom_a |= (typed & a & ~bb) << shift;
                *hom_b |= (typed & bb & ~a) << shift;
            }
            // Words 1 and 2 are also laid out across the ranks.
            for (std::size_t k = 1; k < std::min<std::size_t>(w, plane_words); ++k) {
                // Copied only once the loop above has set every bit of this row in rest_. Column
                // 2k holds the homozygotes for allele a of word k, column 2k + 1 those for allele
                // b.
                planes_[2 * k * n + sr] = rest_[2 * (w - 1) * sr + 2 * (k - 1)];
                planes_[(2 * k + 1) * n + sr] = rest_[2 * (w - 1) * sr + 2 * (k - 1) + 1];
            }
            int* v = values_.data() + 2 * static_cast<std::size_t>(value_count_) * sr;
            for (std::size_t k = 0; k < value_loci_.size(); ++k) {
                const std::size_t l = static_cast<std::size_t>(value_loci_[k]);
                v[2 * k] = genotype[2 * l];
                v[2 * k + 1] = genotype[2 * l + 1];
            }
            if (m == 0) continue;
            if (width_ == 1) put_sets(sets8_, sr, genotype);
            if (width_ == 2) put_sets(sets16_, sr, genotype);
            if (width_ == 4) put_sets(sets32_, sr, genotype);
            if (width_ == 8) put_sets(sets64_, sr, genotype);
        }
    });
}

// Turns the rows around: for each locus and allele, one bit per rank tells whether that individual
// is homozygous for it. It reads the rows back through homs, so they must be complete first.
void PackedGenotypes::build_slices(bool slices, int threads) {
    // The slices, tile by tile.
    const std::size_t n = static_cast<std::size_t>(n_);
    const std::size_t w = static_cast<std::size_t>(words_);
    const std::size_t sliced = slices ? std::min<std::size_t>(w, slice_words) : 0;
    // Counted in whole words, so it can exceed the number of real loci: 70 loci with both words
    // sliced give 128. Zero means no slices, which is how the copying constructor learns whether
    // base has them.
    slice_loci_ = 64 * static_cast<int>(sliced);
    if (slice_loci_ > 0) {
        const std::size_t vectors = static_cast<std::size_t>(slice_vectors());
        const std::size_t tiles = (n + slice_ranks - 1) / slice_ranks;
        slices_.assign(tiles * vectors * 8 + 7, 0);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(slices_.data());
        // The words to skip to reach a 64-byte boundary, at most 7, hence the 7 spare ones above.
        // An address 16 bytes past a boundary skips 48 bytes, or 6 words.
        slices_start_ = ((64 - at % 64) % 64) / 8;
        for_blocks(static_cast<long long>(tiles), threads, 16, [&](long long d, long long f) {
            for (std::size_t t = static_cast<std::size_t>(d); t < static_cast<std::size_t>(f);
                 ++t) {
                // A tile is a run of vectors of 8 words, and vector 2b + k is for locus b and its
                // allele k. Eight words hold 512 ranks, the most slice_ranks may be; lane 70 is
                // bit 6 of word 1. Tasks take whole tiles, so no two of them write to the same
                // word.
                std::uint64_t* s = slices_.data() + slices_start_ + t * vectors * 8;
                const std::size_t first = t * slice_ranks;
                const std::size_t last = std::min(n, first + slice_ranks);
                for (std::size_t r = first; r < last; ++r) {
                    const std::size_t lane = r - first;
                    const std::uint64_t bit = std::uint64_t{1} << (lane % 64);
                    for (std::size_t m = 0; m < sliced; ++m) {
                        const Homozygotes h = homs(static_cast<int>(r), static_cast<int>(m));
                        // Each turn of the inner loop clears the lowest set bit of x, so only the
                        // homozygous loci are visited.
                        for (std::size_t k = 0; k < 2; ++k)
                            for (std::uint64_t x = k == 0 ? h.a : h.b; x != 0; x &= x - 1) {
                                const std::size_t b =
                                    64 * m + static_cast<std::size_t>(std::countr_zero(x));
                                s[(2 * b + k) * 8 + lane / 64] |= bit;
                            }
                    }
                }
            }
        });
    }
}

namespace {
// The class of the unordered pair of positions (a, b), a missing allele at
// position na: b (b + 1) / 2 + a with a <= b.
int dense_class(int a, int b) {
    if (a > b) std::swap(a, b);
    // Places 3 and 1 give 3 x 4 / 2 + 1 = 7. At 255 alleles, with place 255 for a missing one, the
    // highest class is 32895, which still fits in two bytes.
    return b * (b + 1) / 2 + a;
}
} // namespace

// The classes of all loci are numbered first, because their greatest number decides the width, and
// only then are the lines written.
GenotypeClasses::GenotypeClasses(const std::vector<Individual>& pop, const std::vector<int>& order,
                                 const AlleleProbabilities& freq, int threads)
    : locus_count_(std::max(0, freq.locus_count)), first_(static_cast<std::size_t>(locus_count_)),
      second_(static_cast<std::size_t>(locus_count_)) {
    const std::size_t loci = static_cast<std::size_t>(locus_count_);
    const std::size_t n = order.size();
    std::vector<AllelePositions> pos;
    pos.reserve(loci);
    for (std::size_t l = 0; l < loci; ++l) pos.emplace_back(freq.allele_values[l]);

    // The classes of each locus and their alleles: every pair of positions
    // for a locus of few alleles; for a wider one the pairs met, numbered in
    // order of first appearance by rank (one task a locus).
    std::vector<std::unordered_map<long long, int>> numbers(loci);
    for_blocks(static_cast<long long>(loci), threads, 1, [&](long long d, long long f) {
        for (long long ll = d; ll < f; ++ll) {
            const std::size_t l = static_cast<std::size_t>(ll);
            const int na = pos[l].size();
            const auto add = [&](int a, int b) {
                first_[l].push_back(a == na ? -1 : a);
                second_[l].push_back(b == na ? -1 : b);
            };
            if (na <= dense_alleles) {
                // This order must match dense_class, which computes the number rather than looking
                // it up. With two alleles the pairs come as (0,0), (0,1), (1,1), (0,2), (1,2),
                // (2,2), classes 0 to 5, where place 2 stands for missing or unlisted.
                for (int b = 0; b <= na; ++b)
                    for (int a = 0; a <= b; ++a) add(a, b);
                continue;
            }
            for (std::size_t r = 0; r < n; ++r) {
                const Individual& ind = pop[static_cast<std::size_t>(order[r])];
                int a = pos[l](ind.genotype[2 * l]), b = pos[l](ind.genotype[2 * l + 1]);
                if (a > b) std::swap(a, b);
                const long long key = static_cast<long long>(a) * (na + 1) + b;
                // The key is unique because b is at most na. The next number is the count of
                // classes so far, and emplace reports success only for a new pair, so numbers and
                // the two allele lists grow in step.
                if (numbers[l].emplace(key, static_cast<int>(first_[l].size())).second) add(a, b);
            }
        }
    });
    std::size_t most = 0;
    for (const auto& p : first_) most = std::max(most, p.size());
    // 0 stands for half a byte. Four alleles make 15 classes and fit; five make 21 and take a full
    // byte, for every locus of the table.
    width_ = most <= 16 ? 0 : most <= 256 ? 1 : most <= 65536 ? 2 : 4;
    for (std::size_t l = 0; l < loci; ++l)
        by_allele_pairs_ = by_allele_pairs_ && pos[l].size() <= dense_alleles;
    // Each rank's line is written by one task: the half-byte lines of two
    // ranks share no byte.
    const auto store = [&](auto& v, std::size_t per_line, auto put) {
        v.assign(n * per_line, 0);
        for_blocks(static_cast<long long>(n), threads, 1024, [&](long long d, long long f) {
            std::vector<int> alleles;
            for (long long r = d; r < f; ++r) {
                pop[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])].genotype.values(
                    alleles);
                const int* t = alleles.data();
                auto* line = v.data() + static_cast<std::size_t>(r) * per_line;
                for (std::size_t l = 0; l < loci; ++l) {
                    const int a = pos[l](t[2 * l]), b = pos[l](t[2 * l + 1]);
                    if (pos[l].size() <= dense_alleles) {
                        put(line, l, dense_class(a, b));
                    } else {
                        const long long key =
                            static_cast<long long>(std::min(a, b)) * (pos[l].size() + 1) +
                            std::max(a, b);
                        // The pair is present because the pass above met the same individuals and
                        // ordered each pair the same way, smaller place first.
                        put(line, l, numbers[l].at(key));
                    }
                }
            }
        });
    };
    const auto whole = [](auto* line, std::size_t l, int c) {
        line[l] = static_cast<std::remove_reference_t<decltype(line[0])>>(c);
    };
    if (width_ == 0)
        store(c4_, half_line(), [](std::uint8_t* line, std::size_t l, int c) {
            // Even loci take the low half of a byte and odd ones the high half: locus 5 is the
            // high half of byte 2. It relies on c being below 16 and on the line starting at zero.
            line[l / 2] = static_cast<std::uint8_t>(line[l / 2] | (c << (4 * (l % 2))));
        });
    if (width_ == 1) store(c8_, loci, whole);
    if (width_ == 2) store(c16_, loci, whole);
    if (width_ == 4) store(c32_, loci, whole);
}

// For a base whose loci all number their classes by allele pairs, and a freq with the same allele
// lists in the same order; otherwise the copied and the new lines would use different numbers.
GenotypeClasses::GenotypeClasses(const GenotypeClasses& base, const std::vector<Individual>& pop,
                                 const std::vector<int>& order, const std::vector<int>& base_rank,
                                 const AlleleProbabilities& freq, int threads)
    : locus_count_(base.locus_count_), width_(base.width_), first_(base.first_),
      second_(base.second_) {
    const std::size_t loci = static_cast<std::size_t>(locus_count_);
    const std::size_t n = order.size();
    std::vector<AllelePositions> pos;
    pos.reserve(loci);
    for (std::size_t l = 0; l < loci; ++l) pos.emplace_back(freq.allele_values[l]);
    // Base's lines for its individuals, the others' made from their alleles
    // (every class numbered by its pair of allele positions).
    const auto store = [&](auto& v, const auto& from, std::size_t per_line, auto put) {
        v.assign(n * per_line, 0);
        for_blocks(static_cast<long long>(n), threads, 1024, [&](long long d, long long f) {
            std::vector<int> alleles;
            for (long long rr = d; rr < f; ++rr) {
                const std::size_t r = static_cast<std::size_t>(rr);
                auto* line = v.data() + r * per_line;
                // Indexed by the new rank, not by individual as `from` is in PackedGenotypes;
                // negative for one that base does not have.
                const int b = base_rank[r];
                if (b >= 0) {
                    std::copy_n(from.data() + static_cast<std::size_t>(b) * per_line, per_line,
                                line);
                    continue;
                }
                pop[static_cast<std::size_t>(order[r])].genotype.values(alleles);
                const int* t = alleles.data();
                // Base's width is enough even for genotypes it had not met, as every possible pair
                // of places was counted when that width was chosen.
                for (std::size_t l = 0; l < loci; ++l)
                    put(line, l, dense_class(pos[l](t[2 * l]), pos[l](t[2 * l + 1])));
            }
        });
    };
    const auto whole = [](auto* line, std::size_t l, int c) {
        line[l] = static_cast<std::remove_reference_t<decltype(line[0])>>(c);
    };
    if (width_ == 0)
        store(c4_, base.c4_, half_line(), [](std::uint8_t* line, std::size_t l, int c) {
            line[l / 2] = static_cast<std::uint8_t>(line[l / 2] | (c << (4 * (l % 2))));
        });
    if (width_ == 1) store(c8_, base.c8_, loci, whole);
    if (width_ == 2) store(c16_, base.c16_, loci, whole);
    if (width_ == 4) store(c32_, base.c32_, loci, whole);
}

} // namespace parentage
