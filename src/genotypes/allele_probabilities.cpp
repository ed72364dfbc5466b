// Allele frequencies and genotype likelihoods.
//
// e is the genotyping error rate; f the population frequency of an allele
// (prob1 of the frequency table); a1 and a2 the two alleles of an individual
// at a locus (-1 when missing, which matches no listed allele).
#include "genotypes/allele_probabilities.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>

#include "common/parallel.h"

namespace parentage {

namespace {
std::size_t count_of(int n) {
    return static_cast<std::size_t>(std::max(0, n));
}
} // namespace

AlleleProbabilities::AlleleProbabilities(int loci)
    : locus_count(loci), allele_count(count_of(locus_count), 0),
      typed_copies(count_of(locus_count), 0), allele_values(count_of(locus_count)),
      prob1(count_of(locus_count)), prob2(count_of(locus_count)) {}

AlleleProbabilities::AlleleProbabilities(const AlleleProbabilities& frequencies,
                                         const Individual& ind, double error_rate)
    : locus_count(frequencies.locus_count), allele_count(frequencies.allele_count),
      typed_copies(frequencies.typed_copies), allele_values(frequencies.allele_values),
      prob1(count_of(locus_count)), prob2(count_of(locus_count)) {
    const double e = error_rate;
    for (int i = 0; i < locus_count; ++i) {
        const std::size_t n = count_of(allele_count[i]);
        const int* v = allele_values[i].data();
        const double* f = frequencies.prob1[i].data();
        const int a1 = ind.genotype[2 * static_cast<std::size_t>(i)];
        const int a2 = ind.genotype[2 * static_cast<std::size_t>(i) + 1];
        // p, q: frequency of the observed allele; 1 - e when it is missing.
        double p = 1 - e;
        double q = 1 - e;
        for (std::size_t j = 0; j < n; ++j) {
            if (v[j] == a1) p = f[j];
            if (v[j] == a2) q = f[j];
        }
        const double dp = 1 - p;
        const double dq = 1 - q;
        // With a missing allele and e = 0 (or e too small for 1 - e to differ
        // from 1) the entry f * e / (1 - p) has no value; its limit is f.
        std::vector<double>& l1 = prob1[static_cast<std::size_t>(i)];
        std::vector<double>& l2 = prob2[static_cast<std::size_t>(i)];
        l1.resize(n);
        l2.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            l1[j] = v[j] == a1 ? 1 - e : (dp == 0 ? f[j] : f[j] * e / dp);
            l2[j] = v[j] == a2 ? 1 - e : (dq == 0 ? f[j] : f[j] * e / dq);
        }
    }
}

void AlleleProbabilities::fill_likelihoods(const AlleleProbabilities& frequencies,
                                           const Individual& ind, double error_rate) {
    const double e = error_rate;
    for (int i = 0; i < locus_count; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        const std::size_t n = count_of(allele_count[si]);
        const int* v = allele_values[si].data();
        const double* f = frequencies.prob1[si].data();
        double* l1 = prob1[si].data();
        double* l2 = prob2[si].data();
        const int a1 = ind.genotype[2 * si];
        const int a2 = ind.genotype[2 * si + 1];
        for (std::size_t j = 0; j < n; ++j) {
            l1[j] = v[j] == a1 ? f[j] * e + (1 - e) : f[j] * e;
            l2[j] = v[j] == a2 ? f[j] * e + (1 - e) : f[j] * e;
        }
    }
}

void AlleleProbabilities::count_frequencies(const std::vector<Individual>& pop, int nb,
                                            int threads) {
    // Counting starts afresh, so that a second call gives the same table.
    for (int j = 0; j < locus_count; ++j) {
        const std::size_t sj = static_cast<std::size_t>(j);
        allele_count[sj] = 0;
        typed_copies[sj] = 0;
        allele_values[sj].clear();
        prob1[sj].clear();
        prob2[sj].clear();
    }
    // Blocks of individuals are counted on the threads, each locus keeping
    // its alleles in the order they first appear; the blocks are then put
    // together in order, so that the alleles come in the order of their
    // first appearance in the population and each count is exact.
    const std::size_t count = std::min(count_of(nb), pop.size());
    const std::size_t loci = count_of(locus_count);
    constexpr std::size_t per_block = 2048;
    const std::size_t block_count = (count + per_block - 1) / per_block;
    struct seen {
        int value_;
        long long copies;
    };
    std::vector<std::vector<seen>> blocks(block_count * loci); // by block, then locus
    std::vector<long long> typed(block_count * loci, 0);
    for_blocks(static_cast<long long>(block_count), threads, 1, [&](long long d, long long f) {
        for (long long b = d; b < f; ++b) {
            const std::size_t sb = static_cast<std::size_t>(b);
            const std::size_t end = std::min(count, (sb + 1) * per_block);
            std::vector<int> t;
            for (std::size_t i = sb * per_block; i < end; ++i) {
                pop[i].genotype.values(t);
                for (std::size_t j = 0; j < loci; ++j) {
                    std::vector<seen>& list = blocks[sb * loci + j];
                    for (std::size_t c = 0; c < 2; ++c) {
                        const int value_ = t[2 * j + c];
                        if (value_ == -1) continue;
                        ++typed[sb * loci + j];
                        // The first two values (a SNP's) without a branch on
                        // which of them it is; the alleles of a list differ.
                        if (list.size() >= 2) {
                            const bool first = list[0].value_ == value_,
                                       second = list[1].value_ == value_;
                            if (first | second) {
                                ++list[static_cast<std::size_t>(second)].copies;
                                continue;
                            }
                        }
                        const auto pos =
                            std::find_if(list.begin(), list.end(),
                                         [value_](const seen& v) { return v.value_ == value_; });
                        if (pos != list.end())
                            ++pos->copies;
                        else
                            list.push_back({value_, 1});
                    }
                }
            }
        }
    });
    for (std::size_t b = 0; b < block_count; ++b)
        for (std::size_t j = 0; j < loci; ++j) {
            typed_copies[j] += static_cast<int>(typed[b * loci + j]);
            std::vector<int>& list = allele_values[j];
            for (const seen& v : blocks[b * loci + j]) {
                const auto pos = std::find(list.begin(), list.end(), v.value_);
                if (pos != list.end()) {
                    prob1[j][static_cast<std::size_t>(pos - list.begin())] +=
                        static_cast<double>(v.copies);
                } else {
                    list.push_back(v.value_);
                    prob1[j].push_back(static_cast<double>(v.copies));
                    ++allele_count[j];
                }
            }
        }
    for (int j = 0; j < locus_count; ++j) {
        const std::size_t sj = static_cast<std::size_t>(j);
        prob2[sj].assign(count_of(allele_count[sj]), 0.0);
        if (typed_copies[sj] == 0) continue;
        for (double& x : prob1[sj]) x = x / typed_copies[sj];
    }
}

void AlleleProbabilities::print(std::ostream& os) const {
    // The table is always shown in the default format, whatever the stream
    // was set to; its settings are given back afterwards.
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize precision = os.precision();
    os.flags(std::ios_base::dec | std::ios_base::skipws);
    os.precision(6);
    os.width(0);
    os << "number of loci:" << locus_count << '\n';
    for (int i = 0; i < locus_count; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        os << "locus " << i << ": " << allele_count[si] << " alleles\n";
        for (std::size_t j = 0; j < count_of(allele_count[si]); ++j) {
            os << allele_values[si][j] << ' ' << prob1[si][j] << '|' << prob2[si][j] << "||";
        }
        os << '\n';
    }
    os.flags(flags);
    os.precision(precision);
}

Likelihood AlleleProbabilities::extended_probability(const AlleleProbabilities& father,
                                                     const AlleleProbabilities& mother) const {
    // The father's per-allele means, a locus at a time: the definition of the
    // likelihood, which the searches compute faster from tables.
    std::vector<double> buffer;
    // The product over loci, kept in extended range: while it stays within
    // [2^-500, 2^500] these are the plain products.
    Likelihood prob(1.0);
    for (int i = 0; i < locus_count; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        const std::size_t n = count_of(allele_count[si]);
        if (buffer.size() < n) buffer.resize(n);
        const double* o1 = prob1[si].data();
        const double* o2 = prob2[si].data();
        const double* m1 = mother.prob1[si].data();
        const double* m2 = mother.prob2[si].data();
        const double* p1 = father.prob1[si].data();
        const double* p2 = father.prob2[si].data();
        // P[k]: the father's chance of giving allele k.
        double* P = buffer.data();
        for (std::size_t k = 0; k < n; ++k) P[k] = (p1[k] + p2[k]) / 2;
        // Sum over ordered pairs (j from the mother, k from the father) of the
        // chance that the offspring shows them; j = k is counted once.
        double probi = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double Mj = (m1[j] + m2[j]) / 2;
            for (std::size_t k = 0; k < n; ++k) {
                probi += (o1[j] * o2[k] + o1[k] * o2[j]) * Mj * P[k];
            }
            probi -= o1[j] * o2[j] * Mj * P[j];
        }
        prob = prob * probi;
    }
    return prob;
}

} // namespace parentage
