// Random genotypes for the tests of the kernels and the searches: founders
// drawn from uneven allele frequencies, then offspring of two earlier
// individuals (one allele of each parent per locus, now and then a wrong
// call), so that some candidates are true parents and the counts spread
// from 0 upwards; and missing data, whole genotypes or one allele.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

struct Draw {
    std::vector<int> genotype;    // two alleles per locus, -1 missing
    int mother = -1, father = -1; // positions in the draw; -1 for a founder
    int generation = 0;
};

struct DrawLaw {
    double founders = 0.4;      // share of founders (the first ones)
    double error = 0.02;        // chance that a transmitted allele is a wrong call
    double missing_rate = 0.05; // share of missing genotypes of a fairly typed individual
};

// `n` individuals typed at loci of allele_counts[l] alleles each (0: never
// typed, 1: monomorphic).
inline std::vector<Draw> draw(std::mt19937& rng, int n, const std::vector<int>& allele_counts,
                              const DrawLaw& law = {}) {
    const std::size_t loci = allele_counts.size();
    const auto uniform = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
    const auto whole_number = [&](int k) {
        return static_cast<int>(rng() % static_cast<unsigned>(k));
    };
    // Allele values of each locus (spaced, not from 0) and their weights.
    std::vector<std::vector<int>> values(loci);
    std::vector<std::vector<double>> cumulative(loci);
    for (std::size_t l = 0; l < loci; ++l) {
        const int base = whole_number(500);
        double total = 0.0;
        for (int a = 0; a < allele_counts[l]; ++a) {
            values[l].push_back(base + 3 * a);
            total += 0.05 + uniform();
            cumulative[l].push_back(total);
        }
        for (double& c : cumulative[l]) c /= total;
    }
    const auto allele = [&](std::size_t l) {
        const double x = uniform();
        std::size_t a = 0;
        while (a + 1 < cumulative[l].size() && cumulative[l][a] < x) ++a;
        return values[l][a];
    };
    std::vector<Draw> pop(static_cast<std::size_t>(n));
    const int founders = std::max(2, static_cast<int>(law.founders * n));
    for (int i = 0; i < n; ++i) {
        Draw& t = pop[static_cast<std::size_t>(i)];
        t.genotype.assign(2 * loci, -1);
        if (i >= founders) {
            t.mother = whole_number(i);
            t.father = whole_number(i);
            t.generation = 1 + std::max(pop[static_cast<std::size_t>(t.mother)].generation,
                                        pop[static_cast<std::size_t>(t.father)].generation);
        }
        for (std::size_t l = 0; l < loci; ++l) {
            if (allele_counts[l] == 0) continue;
            int x, y;
            if (t.mother < 0) {
                x = allele(l);
                y = allele(l);
            } else {
                // From the parents' draws, before their missing data.
                x = pop[static_cast<std::size_t>(t.mother)].genotype[2 * l + rng() % 2];
                y = pop[static_cast<std::size_t>(t.father)].genotype[2 * l + rng() % 2];
                if (uniform() < law.error) x = allele(l);
                if (uniform() < law.error) y = allele(l);
            }
            t.genotype[2 * l] = x;
            t.genotype[2 * l + 1] = y;
        }
    }
    // Missing data last, so that offspring still inherit real alleles.
    const double scale[] = {0.0, 1.0, 5.0}; // individuals typed well, fairly, poorly
    for (Draw& t : pop) {
        const double rate = law.missing_rate * scale[rng() % 3];
        const bool empty_row = rng() % 30 == 0;
        for (std::size_t l = 0; l < loci; ++l) {
            if (!empty_row && uniform() >= rate) continue;
            const int form = empty_row ? 0 : whole_number(3);
            if (form != 2) t.genotype[2 * l + 1] = -1; // 0: both, 1: the second only
            if (form != 1) t.genotype[2 * l] = -1;     // 2: the first only
        }
    }
    return pop;
}
