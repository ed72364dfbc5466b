/*
 * Computes the chance of an offspring's genotype given two, one or no known parents as a product
 * of per-locus factors. The constructor sizes the tables, or takes over those of another instance,
 * and fills the no-parent ones. The per-individual methods then read each factor through known(),
 * queue what is absent in Pending, and multiply once compute_requests has filled the gaps. For
 * many candidates of one offspring, prepare must run first: it lays out that offspring's factors,
 * which single_likelihoods and zero_or_not then index by candidate class. Tables are written even
 * from const methods, through relaxed atomics.
 */
#include "kernels/factors.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "common/parallel.h"

namespace parentage {

namespace {
// Tables of at most this many entries are kept (a table a locus); beyond, a
// factor is computed each time it is needed.
constexpr std::size_t max_single_cells = std::size_t{1} << 17; // classes^2 of one locus
// 16^3 = 4096, so a locus keeps a pair table up to 16 classes. The single limit above admits 362
// classes, since 362^2 = 131044 fits in 131072 and 363^2 = 131769 does not.
constexpr std::size_t max_pair_cells = std::size_t{1} << 12;   // classes^3 of one locus
// 64 single tables of the largest size, 64 * 2^17, would use this up.
constexpr std::size_t budget = std::size_t{1} << 23;           // entries of all the tables

// NaN marks an unfilled entry because 0 is a legitimate factor. The tests v == v and out != out
// rely on NaN differing from itself, so a build that assumes finite arithmetic would break them.
constexpr double not_yet = std::numeric_limits<double>::quiet_NaN();

// The likelihood that allele j (of frequency f) is the true one, for an
// allele typed as a (-1: missing) with error rate e: a typed allele is
// right with 1 - e, else any allele by its frequency; a missing one tells
// nothing, so every allele keeps its frequency, as for a parent of unknown
// genotype. (Giving a missing allele f * e instead, as every allele but
// the typed one gets, made each missing locus of a candidate weigh about
// as much as a mismatch.)
double allele_likelihood(double f, double e, int j, int a) {
    if (a < 0) return f;
    // With f = 0.3 and e = 0.01 the typed allele gets 0.003 + 0.99 = 0.993, and another allele of
    // frequency 0.7 gets 0.007. With e = 0 a mismatch is exactly 0, which is how a whole factor
    // can become 0.
    return j == a ? f * e + (1 - e) : f * e;
}
} // namespace

LikelihoodFactors::Memo::Memo(std::size_t n)
    : n_(n), v_(std::make_unique<std::atomic<double>[]>(n)) {
    // An entry left at zero would be read as a finished factor, so the marker has to be in place
    // before the first read. Relaxed order is enough, as no other thread can see the table yet.
    for (std::size_t i = 0; i < n; ++i) v_[i].store(not_yet, std::memory_order_relaxed);
}

namespace {
// A rank's line of classes, of C each (GenotypeClasses::Nibbles: half a
// byte each).
template <typename C> auto line_of(const GenotypeClasses& g, int r) {
    // The branches return different types, so the choice must be made at compile time. C has to
    // agree with the table's width(), as the switch in single_likelihoods ensures.
    if constexpr (std::is_same_v<C, GenotypeClasses::Nibbles>)
        return g.nibbles(r);
    else
        return g.line<C>(r);
}

// Whether two class tables number every locus's classes the same way.
bool same_numbering(const GenotypeClasses& a, const GenotypeClasses& b) {
    // Equal counts are enough only once both sides number by allele pairs: the class count is also
    // the stride of a table index, so equal numbers and equal strides lead to the same entry.
    if (!a.by_allele_pairs() || !b.by_allele_pairs() || a.locus_count() != b.locus_count())
        return false;
    for (int l = 0; l < a.locus_count(); ++l)
        if (a.class_count(l) != b.class_count(l)) return false;
    return true;
}
} // namespace

// The order matters: unknown_ and scratch_size_ must be set before zero() runs at the end, since
// it uses both. The instance keeps references to freq and classes, which must outlive it, whereas
// unknown is read only here.
LikelihoodFactors::LikelihoodFactors(const AlleleProbabilities& freq,
                                     const AlleleProbabilities& unknown,
                                     const GenotypeClasses& classes, double error_rate, int threads,
                                     const LikelihoodFactors* tables_of)
    : freq_(freq), classes_(classes), e_(error_rate) {
    const int loci = classes.locus_count();
    const std::size_t sl = static_cast<std::size_t>(std::max(0, loci));
    unknown_.resize(sl);
    for (std::size_t l = 0; l < sl; ++l) {
        // compute() reads freq.allele_count[l] values from this vector, so unknown must hold at
        // least that many at each locus.
        const std::size_t n = unknown.prob1[l].size();
        unknown_[l].resize(n);
        for (std::size_t j = 0; j < n; ++j)
            unknown_[l][j] = (unknown.prob1[l][j] + unknown.prob2[l][j]) / 2;
    }
    for (std::size_t l = 0; l < sl; ++l) {
        max_classes_ = std::max(max_classes_, classes.class_count(static_cast<int>(l)));
        // Four vectors of the largest allele count: the offspring's two and one for each parent.
        // The floor of 1 keeps the size non-zero, and scratch_size_ / 4 gives the count back. With
        // at most 10 alleles this is 40, and lane_area() is 20 * 10 = 200.
        scratch_size_ = std::max(scratch_size_,
                                 4 * static_cast<std::size_t>(std::max(1, freq.allele_count[l])));
    }
    // batch_pays() compares nb * loci with this number, so with at least one locus the layout pays
    // from nb = max_classes_ candidates on.
    batch_cells_ = static_cast<long long>(max_classes_) * loci;
    // The frequency table is compared by address, so an equal copy does not qualify.
    const bool share = tables_of != nullptr && &tables_of->freq_ == &freq &&
                       tables_of->e_ == error_rate && same_numbering(tables_of->classes_, classes);
    // The early return skips the filling of the zero table, which the owner's constructor has
    // already done. batch_ is copied because it describes the tables, while the sizes above remain
    // this instance's own.
    if (share) {
        tables_ = tables_of->tables_;
        batch_ = tables_of->batch_;
        return;
    }
    tables_ = std::make_shared<Tables>();
    Tables& t = *tables_;
    t.zero.resize(sl);
    t.single.resize(sl);
    t.pair.resize(sl);
    // Loci are served in order and single tables before pair tables, so later loci may go without
    // once the budget is spent. A locus of 3 classes takes 9 + 27 = 36 entries; one of 100 takes
    // 10000 and no pair table, as 100^3 exceeds the limit. The zero tables are not counted.
    std::size_t taken = 0;
    for (std::size_t l = 0; l < sl; ++l) {
        const std::size_t k = static_cast<std::size_t>(classes.class_count(static_cast<int>(l)));
        t.zero[l] = Memo(k);
        if (k * k <= max_single_cells && taken + k * k <= budget) {
            t.single[l] = Memo(k * k);
            taken += k * k;
        }
        if (k * k * k <= max_pair_cells && taken + k * k * k <= budget) {
            t.pair[l] = Memo(k * k * k);
            taken += k * k * k;
        }
    }
    batch_ = true;
    // One locus without a single table is enough to turn batch work off.
    for (std::size_t l = 0; l < sl; ++l) batch_ = batch_ && !t.single[l].empty();
    // Every offspring needs its factors with two unknown parents: made here
    // for every class, one locus a task.
    for_blocks(loci, threads, 1, [&](long long d, long long f) {
        // Each task has its own scratch, as compute() overwrites it. The value zero() returns is
        // dropped: the call is made for what it stores.
        std::vector<double> scratch(scratch_size());
        for (long long l = d; l < f; ++l)
            for (int c = 0; c < classes.class_count(static_cast<int>(l)); ++c)
                zero(static_cast<int>(l), c, scratch.data());
    });
}

// A parent passes on either of its two alleles with equal chance, hence the mean. With e = 0, a
// parent typed 0 and 1 at a locus of two alleles gives (0.5, 0.5).
void LikelihoodFactors::transmission(int l, int c, double* t) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const int a1 = classes_.allele1(l, c), a2 = classes_.allele2(l, c);
    const double* f = freq_.prob1[sl].data();
    const double e = e_;
    const int n = freq_.allele_count[sl];
    for (int j = 0; j < n; ++j) {
        const double l1 = allele_likelihood(f[j], e, j, a1);
        const double l2 = allele_likelihood(f[j], e, j, a2);
        t[j] = (l1 + l2) / 2;
    }
}

// The two vectors stay apart, unlike a parent's, because compute() has to match each of the
// offspring's alleles with a different parent.
void LikelihoodFactors::vectors(int l, int c, double* o1, double* o2) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const int a1 = classes_.allele1(l, c), a2 = classes_.allele2(l, c);
    const double* f = freq_.prob1[sl].data();
    const double e = e_;
    const int n = freq_.allele_count[sl];
    for (int j = 0; j < n; ++j) {
        o1[j] = allele_likelihood(f[j], e, j, a1);
        o2[j] = allele_likelihood(f[j], e, j, a2);
    }
}

// The first 2n values of scratch are overwritten, so p and m must lie elsewhere; single() and
// pair() put theirs from 2n on. With two alleles, e = 0 and p = m = (0.5, 0.5), an offspring typed
// 0 and 1 has o1 = (1, 0) and o2 = (0, 1): the terms (0, 1) and (1, 0) add 0.25 each, giving 0.5.
double LikelihoodFactors::compute(int l, int co, const double* p, const double* m,
                                  double* scratch) const {
    const int n = freq_.allele_count[static_cast<std::size_t>(l)];
    double* o1 = scratch;
    double* o2 = o1 + n;
    vectors(l, co, o1, o2);
    // Sum over ordered pairs (j from the second parent, k from the first) of
    // the chance that the offspring shows them; j = k is counted once.
    double probi = 0.0;
    for (int j = 0; j < n; ++j) {
        const double mj = m[j];
        for (int k = 0; k < n; ++k) probi += (o1[j] * o2[k] + o1[k] * o2[j]) * mj * p[k];
        // At k = j the bracket above is twice o1[j] * o2[j], so one copy is taken off. For an
        // offspring typed 0 and 0 with the same parents, 0.5 - 0.25 leaves 0.25.
        probi -= o1[j] * o2[j] * mj * p[j];
    }
    return probi;
}

// The layout must stay that of single() and pair(), which work out the same index themselves. With
// k = 3, co = 2 and cp = 1 the single entry is 7; adding cq = 0 makes the pair entry 21.
const LikelihoodFactors::Memo& LikelihoodFactors::table_of(const Request& r, std::size_t& i) const {
    const std::size_t sl = static_cast<std::size_t>(r.l);
    const std::size_t k = static_cast<std::size_t>(classes_.class_count(r.l));
    i = static_cast<std::size_t>(r.co) * k + static_cast<std::size_t>(r.cp);
    if (r.cq < 0) return tables_->single[sl];
    i = i * k + static_cast<std::size_t>(r.cq);
    return tables_->pair[sl];
}

// NaN covers both a locus without a table and an entry not filled yet, so callers need one test to
// decide whether to queue the request.
double LikelihoodFactors::known(const Request& r) const {
    std::size_t i = 0;
    const Memo& t = table_of(r, i);
    return t.empty() ? not_yet : t.read(i);
}

void LikelihoodFactors::compute_requests(Request* requests, int count, double* area) const {
    // Requests of like allele counts side by side, so that little is padded
    // (each lane's sum is its own: the grouping changes no bit).
    const auto alleles = [&](const Request& r) {
        return freq_.allele_count[static_cast<std::size_t>(r.l)];
    };
    // This reorders the caller's array, which is harmless to the results because each request
    // carries its own destination.
    std::sort(requests, requests + count,
              [&](const Request& a, const Request& b) { return alleles(a) < alleles(b); });
    const std::size_t width = scratch_size_ / 4; // the largest allele count
    const std::size_t nl = static_cast<std::size_t>(lanes);
    // Allele j of lane q at [j * lanes + q]; then one lane's vectors.
    double* o1 = area;
    double* o2 = o1 + nl * width;
    double* p = o2 + nl * width;
    double* m = p + nl * width;
    double* t1 = m + nl * width;
    double* t2 = t1 + width;
    double* tp = t2 + width;
    double* tm = tp + width;
    for (int first = 0; first < count; first += lanes) {
        const int used = std::min(lanes, count - first);
        Request* r = requests + first;
        // After the sort the last request in use has the most alleles, so its count bounds the
        // whole group.
        const int n = alleles(r[used - 1]);
        const std::size_t sn = static_cast<std::size_t>(n);
        // The area still holds the previous group's values. Clearing it gives the padding its
        // zeros: with counts 2, 2, 3 and 5, the first lane is zero for alleles 2 to 4. Lanes
        // beyond `used` stay zero throughout.
        for (double* v : {o1, o2, p, m}) std::fill(v, v + nl * sn, 0.0);
        for (int q = 0; q < used; ++q) {
            const Request& x = r[q];
            const std::size_t sl = static_cast<std::size_t>(x.l);
            const std::size_t nq = static_cast<std::size_t>(alleles(x));
            vectors(x.l, x.co, t1, t2);
            if (x.cp < 0)
                std::copy_n(unknown_[sl].data(), nq, tp);
            else
                transmission(x.l, x.cp, tp);
            if (x.cq < 0)
                std::copy_n(unknown_[sl].data(), nq, tm);
            else
                transmission(x.l, x.cq, tm);
            for (std::size_t j = 0; j < nq; ++j) {
                // The lanes are interleaved so that the loops over q run through adjacent values:
                // allele 2 of lane 1 is at 2 * 4 + 1 = 9.
                const std::size_t at = j * nl + static_cast<std::size_t>(q);
                o1[at] = t1[j];
                o2[at] = t2[j];
                p[at] = tp[j];
                m[at] = tm[j];
            }
        }
        double probi[lanes] = {};
        // The loop order and the grouping of the products must match compute(), since
        // floating-point sums depend on both; otherwise a factor's bits would depend on which path
        // formed it first.
        for (std::size_t j = 0; j < sn; ++j) {
            const double* o1j = o1 + j * nl;
            const double* o2j = o2 + j * nl;
            const double* mj = m + j * nl;
            for (std::size_t k = 0; k < sn; ++k) {
                const double* o1k = o1 + k * nl;
                const double* o2k = o2 + k * nl;
                const double* pk = p + k * nl;
                for (std::size_t q = 0; q < nl; ++q)
                    probi[q] += (o1j[q] * o2k[q] + o1k[q] * o2j[q]) * mj[q] * pk[q];
            }
            const double* pj = p + j * nl;
            for (std::size_t q = 0; q < nl; ++q) probi[q] -= o1j[q] * o2j[q] * mj[q] * pj[q];
        }
        for (int q = 0; q < used; ++q) {
            const Request& x = r[q];
            *x.out = probi[q];
            std::size_t i = 0;
            const Memo& t = table_of(x, i);
            if (!t.empty()) t.write(i, probi[q]);
        }
    }
}

// There is no check for an empty table because each locus has one here, filled at construction;
// later calls normally return at the first test.
double LikelihoodFactors::zero(int l, int co, double* scratch) const {
    const Memo& t = tables_->zero[static_cast<std::size_t>(l)];
    const std::size_t i = static_cast<std::size_t>(co);
    const double v = t.read(i);
    if (v == v) return v;
    const double* u = unknown_[static_cast<std::size_t>(l)].data();
    const double x = compute(l, co, u, u, scratch);
    t.write(i, x);
    return x;
}

double LikelihoodFactors::single(int l, int co, int cp, double* scratch) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const Memo& t = tables_->single[sl];
    const std::size_t k = static_cast<std::size_t>(classes_.class_count(l));
    const std::size_t i = static_cast<std::size_t>(co) * k + static_cast<std::size_t>(cp);
    if (!t.empty()) {
        const double v = t.read(i);
        if (v == v) return v;
    }
    const int n = freq_.allele_count[sl];
    // Placed after the 2n values that compute() uses for the offspring's vectors.
    double* p = scratch + 2 * n;
    transmission(l, cp, p);
    const double x = compute(l, co, p, unknown_[sl].data(), scratch);
    if (!t.empty()) t.write(i, x);
    return x;
}

double LikelihoodFactors::pair(int l, int co, int cm, int cf, double* scratch) const {
    const std::size_t sl = static_cast<std::size_t>(l);
    const Memo& t = tables_->pair[sl];
    const std::size_t k = static_cast<std::size_t>(classes_.class_count(l));
    // Mother and father have distinct places: with k = 3, co = 1, cm = 2 and cf = 0 the index is
    // (3 + 2) * 3 = 15, while swapping the parents gives 11.
    const std::size_t i = (static_cast<std::size_t>(co) * k + static_cast<std::size_t>(cm)) * k +
                          static_cast<std::size_t>(cf);
    if (!t.empty()) {
        const double v = t.read(i);
        if (v == v) return v;
    }
    const int n = freq_.allele_count[sl];
    double* p = scratch + 2 * n;
    double* m = p + n;
    transmission(l, cm, p);
    transmission(l, cf, m);
    const double x = compute(l, co, p, m, scratch);
    if (!t.empty()) t.write(i, x);
    return x;
}

Likelihood LikelihoodFactors::no_parent_likelihood(int o, std::vector<double>& x) const {
    const int loci = classes_.locus_count();
    // The tail of x serves as scratch, so one caller-owned buffer can be reused from call to call.
    x.resize(static_cast<std::size_t>(loci) + scratch_size());
    double* scratch = x.data() + loci;
    for (int l = 0; l < loci; ++l)
        x[static_cast<std::size_t>(l)] = zero(l, classes_.class_of(o, l), scratch);
    return Likelihood::product(x.data(), loci);
}

namespace {

// The factors of one likelihood that no table holds, gathered and formed
// `lanes` at a time, at most `most` waiting.
class Pending {
  public:
    static constexpr int most = 64;
    Pending(const LikelihoodFactors& f, double* area) : f_(f), area_(area) {}
    // Flushing at 64 fills 16 groups of four lanes exactly, so only a final flush can leave lanes
    // idle.
    void add(const LikelihoodFactors::Request& r) {
        waiting_[count_++] = r;
        if (count_ == most) flush();
    }
    // There is no flush on destruction: the owner must call this before reading the factors, or
    // the queued ones are still NaN.
    void flush() {
        if (count_ > 0) f_.compute_requests(waiting_, count_, area_);
        count_ = 0;
    }

  private:
    const LikelihoodFactors& f_;
    double* area_;
    LikelihoodFactors::Request waiting_[most];
    int count_ = 0;
};

} // namespace

Likelihood LikelihoodFactors::single_likelihood(int o, int c, std::vector<double>& x) const {
    const int loci = classes_.locus_count();
    // The resize comes before any address is taken, because requests point into x and Pending into
    // its tail; growing x later would leave them dangling.
    x.resize(static_cast<std::size_t>(loci) + lane_area());
    Pending pending(*this, x.data() + loci);
    const auto factor = [&](int l, int co, int cp) {
        double& out = x[static_cast<std::size_t>(l)];
        const Request r{l, co, cp, -1, &out};
        out = known(r);
        if (out != out) pending.add(r);
    };
    // The two narrow storage forms fetch each individual's line once, ahead of the loop; wider
    // ones go through class_of at each locus.
    switch (classes_.width()) {
    case 0: {
        const GenotypeClasses::Nibbles lo = classes_.nibbles(o), lc = classes_.nibbles(c);
        for (int l = 0; l < loci; ++l) factor(l, lo[l], lc[l]);
        break;
    }
    case 1: {
        const auto* lo = classes_.line<std::uint8_t>(o);
        const auto* lc = classes_.line<std::uint8_t>(c);
        for (int l = 0; l < loci; ++l) factor(l, lo[l], lc[l]);
        break;
    }
    default:
        for (int l = 0; l < loci; ++l) factor(l, classes_.class_of(o, l), classes_.class_of(c, l));
        break;
    }
    pending.flush();
    return Likelihood::product(x.data(), loci);
}

// As in single_likelihood, but with both parents' classes in the request, which leads table_of to
// the pair tables.
Likelihood LikelihoodFactors::pair_likelihood(int o, int m, int f, std::vector<double>& x) const {
    const int loci = classes_.locus_count();
    x.resize(static_cast<std::size_t>(loci) + lane_area());
    Pending pending(*this, x.data() + loci);
    for (int l = 0; l < loci; ++l) {
        double& out = x[static_cast<std::size_t>(l)];
        const Request r{l, classes_.class_of(o, l), classes_.class_of(m, l),
                        classes_.class_of(f, l), &out};
        out = known(r);
        if (out != out) pending.add(r);
    }
    pending.flush();
    return Likelihood::product(x.data(), loci);
}

void LikelihoodFactors::prepare(int o, SingleTable& t) const {
    const int loci = classes_.locus_count();
    const std::size_t k = static_cast<std::size_t>(max_classes_);
    // Rows share the stride max_classes_, so a locus with fewer classes leaves unused cells at 0.
    // The scan below stops at class_count(l) so that these do not set has_zero.
    t.f.assign(k * static_cast<std::size_t>(loci), 0.0);
    t.in_range = true;
    t.has_zero = false;
    t.scratch.resize(lane_area());
    Pending pending(*this, t.scratch.data());
    for (int l = 0; l < loci; ++l) {
        const int co = classes_.class_of(o, l);
        double* line = t.f.data() + k * static_cast<std::size_t>(l);
        for (int c = 0; c < classes_.class_count(l); ++c) {
            const Request r{l, co, c, -1, &line[c]};
            line[c] = known(r);
            if (line[c] != line[c]) pending.add(r);
        }
    }
    pending.flush();
    // A separate pass after the flush, since queued cells are NaN until then and would fail the
    // range test.
    for (int l = 0; l < loci; ++l) {
        const double* line = t.f.data() + k * static_cast<std::size_t>(l);
        for (int c = 0; c < classes_.class_count(l); ++c) {
            // A zero factor also fails the lower bound, so has_zero implies in_range is false.
            t.in_range = t.in_range && line[c] >= 0x1p-60 && line[c] <= 0x1p60;
            t.has_zero = t.has_zero || line[c] == 0.0;
        }
    }
}

// Requires in_range, as the fast multiplication is used without checks. Candidates go in fours and
// the rest singly: nb = 10 makes two groups and two single ones, with the same rescaling points in
// both loops.
template <typename C>
void LikelihoodFactors::products(const SingleTable& t, const int* ranks, int nb,
                                 Likelihood* output) const {
    const int loci = classes_.locus_count();
    const std::size_t k = static_cast<std::size_t>(max_classes_);
    const double* f = t.f.data();
    int c = 0;
    // Four products side by side: each its own chain of multiplications in
    // locus order, brought back to scale every eight loci.
    for (; c + 4 <= nb; c += 4) {
        const auto l0 = line_of<C>(classes_, ranks[c]);
        const auto l1 = line_of<C>(classes_, ranks[c + 1]);
        const auto l2 = line_of<C>(classes_, ranks[c + 2]);
        const auto l3 = line_of<C>(classes_, ranks[c + 3]);
        Likelihood p0(1.0), p1(1.0), p2(1.0), p3(1.0);
        for (int l = 0; l < loci;) {
            // Eight factors of at most 2^60 multiply to at most 2^480, and at least 2^-480 at the
            // low end, well inside a double's range before the next rescale.
            const int end = std::min(loci, l + 8);
            for (; l < end; ++l) {
                const double* line = f + k * static_cast<std::size_t>(l);
                p0.multiply_in_range(line[l0[l]]);
                p1.multiply_in_range(line[l1[l]]);
                p2.multiply_in_range(line[l2[l]]);
                p3.multiply_in_range(line[l3[l]]);
            }
            p0.rescale();
            p1.rescale();
            p2.rescale();
            p3.rescale();
        }
        output[c] = p0;
        output[c + 1] = p1;
        output[c + 2] = p2;
        output[c + 3] = p3;
    }
    for (; c < nb; ++c) {
        const auto lc = line_of<C>(classes_, ranks[c]);
        Likelihood p(1.0);
        for (int l = 0; l < loci;) {
            const int end = std::min(loci, l + 8);
            for (; l < end; ++l) p.multiply_in_range(f[k * static_cast<std::size_t>(l) + lc[l]]);
            p.rescale();
        }
        output[c] = p;
    }
}

void LikelihoodFactors::single_likelihoods(const SingleTable& t, const int* ranks, int nb,
                                           Likelihood* output, std::vector<double>& x) const {
    // Likelihood::product handles factors outside the range, zeros included, so x is needed on
    // this path only.
    if (!t.in_range) {
        // Some factor needs the careful product: one candidate at a time.
        const int loci = classes_.locus_count();
        const std::size_t k = static_cast<std::size_t>(max_classes_);
        x.resize(static_cast<std::size_t>(loci));
        for (int c = 0; c < nb; ++c) {
            for (int l = 0; l < loci; ++l)
                x[static_cast<std::size_t>(l)] =
                    t.f[k * static_cast<std::size_t>(l) +
                        static_cast<std::size_t>(classes_.class_of(ranks[c], l))];
            output[c] = Likelihood::product(x.data(), loci);
        }
        return;
    }
    // The type must be the one the class lines are stored in, as products() reads them directly.
    switch (classes_.width()) {
    case 0:
        products<GenotypeClasses::Nibbles>(t, ranks, nb, output);
        break;
    case 1:
        products<std::uint8_t>(t, ranks, nb, output);
        break;
    case 2:
        products<std::uint16_t>(t, ranks, nb, output);
        break;
    default:
        products<std::uint32_t>(t, ranks, nb, output);
        break;
    }
}

void LikelihoodFactors::zero_or_not(const SingleTable& t, const int* ranks, int nb,
                                    Likelihood* output) const {
    const int loci = classes_.locus_count();
    const std::size_t k = static_cast<std::size_t>(max_classes_);
    for (int c = 0; c < nb; ++c) {
        bool is_zero = false;
        // With has_zero false the loop does not start and each candidate gets 1; otherwise it ends
        // at the first zero factor.
        for (int l = 0; t.has_zero && l < loci && !is_zero; ++l)
            is_zero = t.f[k * static_cast<std::size_t>(l) +
                          static_cast<std::size_t>(classes_.class_of(ranks[c], l))] == 0.0;
        output[c] = is_zero ? Likelihood() : Likelihood(1.0);
    }
}

} // namespace parentage
