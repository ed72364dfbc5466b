// Compatibility tests between an offspring (this) and candidate parents: the
// date test and the genetic exclusion counts. They run for every offspring
// against every candidate and every candidate pair, so they allocate nothing
// and stop scanning loci as soon as the count is past max_incomp.
#include "kernels/exclusion.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

namespace parentage {

namespace {
constexpr int missing = -1;

// The loci at which offspring o and candidate c (two alleles per locus)
// share no allele, loci with a missing allele skipped, counting stopped
// once past max.
template <typename Alleles> int incompatible(const Alleles& o, const Alleles& c, int nb, int max) {
    int count = 0;
    for (int k = 0; k < nb && count <= max; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1];
        const int x = c[2 * k], y = c[2 * k + 1];
        if (a == missing || b == missing || x == missing || y == missing) continue;
        if (x != a && x != b && y != a && y != b) ++count;
    }
    return count;
}
} // namespace

int exclusion(const Individual& offspring, const Individual& candidate, int loci,
              int max_incompatible) {
    const Genotype& genotype = offspring.genotype;
    const Individual& ind = candidate;
    assert(genotype.size() >= 2 * static_cast<std::size_t>(loci > 0 ? loci : 0));
    assert(ind.genotype.size() >= 2 * static_cast<std::size_t>(loci > 0 ? loci : 0));
    return incompatible(genotype, ind.genotype, loci, max_incompatible);
}

int exclusion(const int* offspring, const int* candidate, int loci, int max_incompatible) {
    return incompatible(offspring, candidate, loci, max_incompatible);
}

Exclusions::Exclusions(const std::vector<Individual>& pop, int locus_count, int max_incompatible)
    : locus_count_(locus_count > 0 ? locus_count : 0), max_incomp_(max_incompatible) {
    const std::size_t loci = static_cast<std::size_t>(locus_count_);
    // The allele values of each locus, each given the bit of its position.
    std::vector<std::vector<int>> alleles(loci);
    std::size_t most = 0;
    for (std::size_t k = 0; k < loci && most <= 64; ++k) {
        std::unordered_map<int, int> seen_values;
        for (const Individual& ind : pop)
            for (std::size_t c = 0; c < 2; ++c) {
                const int v = ind.genotype[2 * k + c];
                if (v != missing && seen_values.emplace(v, 0).second) alleles[k].push_back(v);
            }
        most = std::max(most, alleles[k].size());
    }
    if (most <= 8)
        fill(b8_, pop, alleles);
    else if (most <= 16)
        fill(b16_, pop, alleles);
    else if (most <= 32)
        fill(b32_, pop, alleles);
    else if (most <= 64)
        fill(b64_, pop, alleles);
    else {
        alleles_.reserve(pop.size() * 2 * loci);
        for (const Individual& ind : pop)
            alleles_.insert(alleles_.end(), ind.genotype.begin(),
                            ind.genotype.begin() + static_cast<std::ptrdiff_t>(2 * loci));
    }
}

template <typename T>
void Exclusions::fill(std::vector<T>& bits, const std::vector<Individual>& pop,
                      const std::vector<std::vector<int>>& alleles) {
    const std::size_t loci = alleles.size();
    std::vector<std::unordered_map<int, T>> bit(loci);
    for (std::size_t k = 0; k < loci; ++k)
        for (std::size_t r = 0; r < alleles[k].size(); ++r)
            bit[k].emplace(alleles[k][r], static_cast<T>(T{1} << r));
    bits.resize(pop.size() * loci);
    for (std::size_t i = 0; i < pop.size(); ++i)
        for (std::size_t k = 0; k < loci; ++k) {
            const int a = pop[i].genotype[2 * k], b = pop[i].genotype[2 * k + 1];
            bits[i * loci + k] = a == missing || b == missing
                                     ? static_cast<T>(~T{0})
                                     : static_cast<T>(bit[k][a] | bit[k][b]);
        }
}

int Exclusions::by_alleles(int i, int j) const {
    const std::size_t width = 2 * static_cast<std::size_t>(locus_count_);
    const int* o = alleles_.data() + width * static_cast<std::size_t>(i);
    const int* c = alleles_.data() + width * static_cast<std::size_t>(j);
    return incompatible(o, c, locus_count_, max_incomp_);
}

int pair_exclusion(const Individual& offspring, const Individual& mother, const Individual& father,
                   int loci, int max_incompatible) {
    const Genotype& o = offspring.genotype;
    const int n = loci;
    assert(o.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    assert(mother.genotype.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    assert(father.genotype.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    const Genotype& m = mother.genotype;
    const Genotype& p = father.genotype;
    const int max = max_incompatible;
    int score = 0;
    for (int k = 0; k < n && score <= max; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1];
        const int x = m[2 * k], y = m[2 * k + 1];
        const int z = p[2 * k], t = p[2 * k + 1];
        // A parent with a missing allele can transmit anything.
        const bool mother_free = x == missing || y == missing;
        const bool father_free = z == missing || t == missing;
        // a1/b1: the allele can come from the mother; a2/b2: from the father.
        int a1 = 1, a2 = 1, b1 = 1, b2 = 1;
        if (a != missing) {
            a1 = (x == a || y == a || mother_free) ? 1 : 0;
            a2 = (z == a || t == a || father_free) ? 1 : 0;
        }
        if (b != missing) {
            b1 = (x == b || y == b || mother_free) ? 1 : 0;
            b2 = (z == b || t == b || father_free) ? 1 : 0;
        }
        if (a1 + a2 + b1 + b2 == 0) {
            score += 2;
        } else if (a1 * b2 + a2 * b1 == 0) {
            score += 1;
        }
    }
    return score;
}

int shared_alleles(const Individual& offspring, const Individual& candidate, int loci) {
    const Genotype& o = offspring.genotype;
    const Genotype& c = candidate.genotype;
    const int n = loci;
    assert(o.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    assert(c.size() >= 2 * static_cast<std::size_t>(n > 0 ? n : 0));
    int total = 0;
    for (int k = 0; k < n; ++k) {
        const int a = o[2 * k], b = o[2 * k + 1];
        const int x = c[2 * k], y = c[2 * k + 1];
        // ta, tb: 1 when the allele matches x, plus 2 when it matches y.
        int ta = 0, tb = 0;
        if (a != missing) {
            if (a == x) ta = 1;
            if (a == y) ta += 2;
        }
        if (b != missing) {
            if (b == x) tb = 1;
            if (b == y) tb += 2;
        }
        if (ta + tb == 0) {
            // nothing shared
        } else if (ta == 3 && tb == 3) {
            total += 2;
        } else if (ta == tb || ta == 0 || tb == 0) {
            total += 1;
        } else {
            total += 2;
        }
    }
    return total;
}

} // namespace parentage
