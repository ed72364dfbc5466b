// Allele frequencies and genotype likelihoods.
//
// e is the genotyping error rate; f the population frequency of an allele
// (prob1 of the frequency table); a1 and a2 the two alleles of an individual
// at a locus (-1 when missing, which matches no listed allele).
#include "likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>

#include "config.h"
#include "parallele.h"

namespace {
std::size_t taille(int n) {
    return static_cast<std::size_t>(std::max(0, n));
}

// Room for the father's per-allele means in probabilite. It grows to the
// largest allele count met and is then reused, so that calls allocate
// nothing once a locus of that size has been seen.
std::vector<double>& tampon_pere() {
    thread_local std::vector<double> tampon;
    return tampon;
}
} // namespace

proba::proba()
    : nb_loci(::settings.locus_count), nb_val(taille(nb_loci), 0), nb_ind(taille(nb_loci), 0),
      list_val(taille(nb_loci)), prob1(taille(nb_loci)), prob2(taille(nb_loci)) {}

proba::proba(const proba& proba1, const individu& ind, double error_rate)
    : nb_loci(proba1.nb_loci), nb_val(proba1.nb_val), nb_ind(proba1.nb_ind),
      list_val(proba1.list_val), prob1(taille(nb_loci)), prob2(taille(nb_loci)) {
    const double e = error_rate;
    for (int i = 0; i < nb_loci; ++i) {
        const std::size_t n = taille(nb_val[i]);
        const int* v = list_val[i].data();
        const double* f = proba1.prob1[i].data();
        const int a1 = ind.typage[2 * static_cast<std::size_t>(i)];
        const int a2 = ind.typage[2 * static_cast<std::size_t>(i) + 1];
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

void proba::cal_prob(const proba& proba1, const individu& ind, double error_rate) {
    const double e = error_rate;
    for (int i = 0; i < nb_loci; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        const std::size_t n = taille(nb_val[si]);
        const int* v = list_val[si].data();
        const double* f = proba1.prob1[si].data();
        double* l1 = prob1[si].data();
        double* l2 = prob2[si].data();
        const int a1 = ind.typage[2 * si];
        const int a2 = ind.typage[2 * si + 1];
        for (std::size_t j = 0; j < n; ++j) {
            l1[j] = v[j] == a1 ? f[j] * e + (1 - e) : f[j] * e;
            l2[j] = v[j] == a2 ? f[j] * e + (1 - e) : f[j] * e;
        }
    }
}

void proba::calc_freq(const std::vector<individu>& pop, int nb) {
    // Counting starts afresh, so that a second call gives the same table.
    for (int j = 0; j < nb_loci; ++j) {
        const std::size_t sj = static_cast<std::size_t>(j);
        nb_val[sj] = 0;
        nb_ind[sj] = 0;
        list_val[sj].clear();
        prob1[sj].clear();
        prob2[sj].clear();
    }
    // Blocks of individuals are counted on the threads, each locus keeping
    // its alleles in the order they first appear; the blocks are then put
    // together in order, so that the alleles come in the order of their
    // first appearance in the population and each count is exact.
    const std::size_t compte = std::min(taille(nb), pop.size());
    const std::size_t loci = taille(nb_loci);
    constexpr std::size_t par_bloc = 2048;
    const std::size_t nb_blocs = (compte + par_bloc - 1) / par_bloc;
    struct vu {
        int val;
        long long copies;
    };
    std::vector<std::vector<vu>> blocs(nb_blocs * loci); // by block, then locus
    std::vector<long long> typees(nb_blocs * loci, 0);
    pour_blocs(static_cast<long long>(nb_blocs), nombre_threads(), 1,
               [&](long long d, long long f) {
                   for (long long b = d; b < f; ++b) {
                       const std::size_t sb = static_cast<std::size_t>(b);
                       const std::size_t fin = std::min(compte, (sb + 1) * par_bloc);
                       for (std::size_t i = sb * par_bloc; i < fin; ++i) {
                           const std::vector<int>& t = pop[i].typage;
                           for (std::size_t j = 0; j < loci; ++j) {
                               std::vector<vu>& liste = blocs[sb * loci + j];
                               for (std::size_t c = 0; c < 2; ++c) {
                                   const int val = t[2 * j + c];
                                   if (val == -1) continue;
                                   ++typees[sb * loci + j];
                                   const auto pos =
                                       std::find_if(liste.begin(), liste.end(),
                                                    [val](const vu& v) { return v.val == val; });
                                   if (pos != liste.end())
                                       ++pos->copies;
                                   else
                                       liste.push_back({val, 1});
                               }
                           }
                       }
                   }
               });
    for (std::size_t b = 0; b < nb_blocs; ++b)
        for (std::size_t j = 0; j < loci; ++j) {
            nb_ind[j] += static_cast<int>(typees[b * loci + j]);
            std::vector<int>& liste = list_val[j];
            for (const vu& v : blocs[b * loci + j]) {
                const auto pos = std::find(liste.begin(), liste.end(), v.val);
                if (pos != liste.end()) {
                    prob1[j][static_cast<std::size_t>(pos - liste.begin())] +=
                        static_cast<double>(v.copies);
                } else {
                    liste.push_back(v.val);
                    prob1[j].push_back(static_cast<double>(v.copies));
                    ++nb_val[j];
                }
            }
        }
    for (int j = 0; j < nb_loci; ++j) {
        const std::size_t sj = static_cast<std::size_t>(j);
        prob2[sj].assign(taille(nb_val[sj]), 0.0);
        if (nb_ind[sj] == 0) continue;
        for (double& x : prob1[sj]) x = x / nb_ind[sj];
    }
}

void proba::affiche(std::ostream& os) const {
    // The table is always shown in the default format, whatever the stream
    // was set to; its settings are given back afterwards.
    const std::ios_base::fmtflags drapeaux = os.flags();
    const std::streamsize precision = os.precision();
    os.flags(std::ios_base::dec | std::ios_base::skipws);
    os.precision(6);
    os.width(0);
    os << "number of loci:" << nb_loci << '\n';
    for (int i = 0; i < nb_loci; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        os << "locus " << i << ": " << nb_val[si] << " alleles\n";
        for (std::size_t j = 0; j < taille(nb_val[si]); ++j) {
            os << list_val[si][j] << ' ' << prob1[si][j] << '|' << prob2[si][j] << "||";
        }
        os << '\n';
    }
    os.flags(drapeaux);
    os.precision(precision);
}

void proba::affiche() const {
    affiche(std::cout);
}

vraisemblance proba::probabilite_etendue(const proba& pere, const proba& mere) const {
    std::vector<double>& tampon = tampon_pere();
    // The product over loci, kept in extended range: while it stays within
    // [2^-500, 2^500] these are the plain products.
    vraisemblance prob(1.0);
    for (int i = 0; i < nb_loci; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        const std::size_t n = taille(nb_val[si]);
        if (tampon.size() < n) tampon.resize(n);
        const double* o1 = prob1[si].data();
        const double* o2 = prob2[si].data();
        const double* m1 = mere.prob1[si].data();
        const double* m2 = mere.prob2[si].data();
        const double* p1 = pere.prob1[si].data();
        const double* p2 = pere.prob2[si].data();
        // P[k]: the father's chance of giving allele k.
        double* P = tampon.data();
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
