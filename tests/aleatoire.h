// Random genotypes for the tests of the kernels and the searches: founders
// drawn from uneven allele frequencies, then offspring of two earlier
// individuals (one allele of each parent per locus, now and then a wrong
// call), so that some candidates are true parents and the counts spread
// from 0 upwards; and missing data, whole genotypes or one allele.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

struct tirage {
    std::vector<int> genotype;    // two alleles per locus, -1 missing
    int mother = -1, father = -1; // positions in the draw; -1 for a founder
    int generation = 0;
};

struct loi_tirage {
    double fondateurs = 0.4; // share of founders (the first ones)
    double erreur = 0.02;    // chance that a transmitted allele is a wrong call
    double manque = 0.05;    // share of missing genotypes of a fairly typed individual
};

// `n` individuals typed at loci of nb_alleles[l] alleles each (0: never
// typed, 1: monomorphic).
inline std::vector<tirage> draw(std::mt19937& alea, int n, const std::vector<int>& nb_alleles,
                                const loi_tirage& loi = {}) {
    const std::size_t loci = nb_alleles.size();
    const auto uniform = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(alea); };
    const auto whole_number = [&](int k) {
        return static_cast<int>(alea() % static_cast<unsigned>(k));
    };
    // Allele values of each locus (spaced, not from 0) and their weights.
    std::vector<std::vector<int>> values(loci);
    std::vector<std::vector<double>> cumul(loci);
    for (std::size_t l = 0; l < loci; ++l) {
        const int base = whole_number(500);
        double total = 0.0;
        for (int a = 0; a < nb_alleles[l]; ++a) {
            values[l].push_back(base + 3 * a);
            total += 0.05 + uniform();
            cumul[l].push_back(total);
        }
        for (double& c : cumul[l]) c /= total;
    }
    const auto allele = [&](std::size_t l) {
        const double x = uniform();
        std::size_t a = 0;
        while (a + 1 < cumul[l].size() && cumul[l][a] < x) ++a;
        return values[l][a];
    };
    std::vector<tirage> pop(static_cast<std::size_t>(n));
    const int fondateurs = std::max(2, static_cast<int>(loi.fondateurs * n));
    for (int i = 0; i < n; ++i) {
        tirage& t = pop[static_cast<std::size_t>(i)];
        t.genotype.assign(2 * loci, -1);
        if (i >= fondateurs) {
            t.mother = whole_number(i);
            t.father = whole_number(i);
            t.generation = 1 + std::max(pop[static_cast<std::size_t>(t.mother)].generation,
                                        pop[static_cast<std::size_t>(t.father)].generation);
        }
        for (std::size_t l = 0; l < loci; ++l) {
            if (nb_alleles[l] == 0) continue;
            int x, y;
            if (t.mother < 0) {
                x = allele(l);
                y = allele(l);
            } else {
                // From the parents' draws, before their missing data.
                x = pop[static_cast<std::size_t>(t.mother)].genotype[2 * l + alea() % 2];
                y = pop[static_cast<std::size_t>(t.father)].genotype[2 * l + alea() % 2];
                if (uniform() < loi.erreur) x = allele(l);
                if (uniform() < loi.erreur) y = allele(l);
            }
            t.genotype[2 * l] = x;
            t.genotype[2 * l + 1] = y;
        }
    }
    // Missing data last, so that offspring still inherit real alleles.
    const double echelle[] = {0.0, 1.0, 5.0}; // individuals typed well, fairly, poorly
    for (tirage& t : pop) {
        const double taux = loi.manque * echelle[alea() % 3];
        const bool vide = alea() % 30 == 0;
        for (std::size_t l = 0; l < loci; ++l) {
            if (!vide && uniform() >= taux) continue;
            const int form = vide ? 0 : whole_number(3);
            if (form != 2) t.genotype[2 * l + 1] = -1; // 0: both, 1: the second only
            if (form != 1) t.genotype[2 * l] = -1;     // 2: the first only
        }
    }
    return pop;
}
