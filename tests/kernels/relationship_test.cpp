// The relationship likelihoods of an offspring and a candidate, on one locus
// of three alleles with frequencies 0.5, 0.3, 0.2.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common.h"
#include "kernels/relationship.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

const std::vector<double> f = {0.5, 0.3, 0.2};
enum { A, B, C, X = -1 };

class Relationships : public OneLocus {
  protected:
    AlleleProbabilities one_locus_frequencies() const {
        AlleleProbabilities p(settings.locus_count);
        p.allele_count = {3};
        p.typed_copies = {100};
        p.allele_values = {{1, 2, 3}};
        p.prob1 = {f};
        p.prob2 = {{0, 0, 0}};
        return p;
    }
};

// The same likelihoods by the definition, over every pair of true alleles:
// weights e f_j + (1 - e) [j = a] (f_j for a missing allele), the offspring
// genotype's weight H(j, k) for true alleles j and k.
std::array<double, 4> by_definition(double e, int o1, int o2, int p1, int p2) {
    const auto weights = [&](int a) {
        std::vector<double> w(3);
        for (int j = 0; j < 3; ++j) w[j] = a < 0 ? f[j] : e * f[j] + (1 - e) * (j == a);
        return w;
    };
    const std::vector<double> a = weights(o1), b = weights(o2), x = weights(p1), y = weights(p2);
    const auto h = [&](int j, int k) { return j == k ? a[j] * b[j] : a[j] * b[k] + a[k] * b[j]; };
    double u = 0, i1 = 0, i2 = 0;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            u += f[j] * f[k] * h(j, k);
            i1 += (x[j] + y[j]) / 2 * f[k] * h(j, k);
            i2 += x[j] * y[k] * h(j, k);
        }
    return {i1, u / 4 + i1 / 2 + i2 / 4, u / 2 + i1 / 2, u};
}

TEST_F(Relationships, HandComputedLocusWithoutError) {
    const RelationshipCheck c(one_locus_frequencies(), 0.0);
    // Offspring A/B, candidate A/C: the candidate gives A with probability
    // 1/2 and the other parent B with 0.3 (0.15); a full sibling adds
    // nothing (they cannot share both alleles); unrelated 2 x 0.5 x 0.3.
    struct cases {
        const char* what;
        int o1, o2, p1, p2;
        std::array<double, 4> expected; // parent, full sibling, second degree, unrelated
    };
    const cases table[] = {
        {"A/B with A/C", A, B, A, C, {0.15, 0.15, 0.225, 0.3}},
        {"A/B with A/B", A, B, A, B, {0.4, 0.525, 0.35, 0.3}},
        {"A/B with C/C: excluded", A, B, C, C, {0.0, 0.075, 0.15, 0.3}},
        {"A/A with A/A", A, A, A, A, {0.5, 0.5625, 0.375, 0.25}},
        {"missing candidate: as unrelated", A, B, X, X, {0.3, 0.3, 0.3, 0.3}},
    };
    for (const cases& t : table) {
        const std::array<double, 4> l = c.locus(0, t.o1, t.o2, t.p1, t.p2);
        for (std::size_t r = 0; r < 4; ++r) EXPECT_NEAR(l[r], t.expected[r], 1e-12) << t.what;
    }
}

TEST_F(Relationships, WithErrorAsByDefinition) {
    for (const double e : {0.01, 0.2}) {
        const RelationshipCheck c(one_locus_frequencies(), e);
        const int a[] = {A, B, C, X};
        for (const int o1 : a)
            for (const int o2 : a)
                for (const int p1 : a)
                    for (const int p2 : a) {
                        const std::array<double, 4> l = c.locus(0, o1, o2, p1, p2);
                        const std::array<double, 4> d = by_definition(e, o1, o2, p1, p2);
                        for (std::size_t r = 0; r < 4; ++r)
                            EXPECT_NEAR(l[r], d[r], 1e-12)
                                << e << " " << o1 << o2 << " " << p1 << p2 << " " << r;
                    }
    }
    // With error an excluded candidate keeps a small likelihood: offspring
    // A/B, candidate C/C at e = 0.01.
    const RelationshipCheck c(one_locus_frequencies(), 0.01);
    const std::array<double, 4> l = c.locus(0, A, B, C, C);
    EXPECT_GT(l[0], 0.0);
    EXPECT_LT(l[0], 0.01);
}

TEST_F(Relationships, Trio) {
    const RelationshipCheck c(one_locus_frequencies(), 0.0);
    // Offspring A/B, mother A/A, father B/C: the father gives B with 1/2.
    // A second-degree relative in his place gives B with 1/2 x 1/2 + 1/2 x 0.3.
    const std::array<double, 2> t = c.trio(0, A, B, A, A, B, C);
    EXPECT_NEAR(t[0], 0.5, 1e-12);
    EXPECT_NEAR(t[1], 0.4, 1e-12);
}

TEST_F(Relationships, Verdict) {
    // Over two loci: parent-offspring against the likeliest other, and the
    // likeliest of the four.
    const RelationshipCheck c(one_locus_frequencies(), 0.0);
    std::array<Likelihood, 4> l;
    l.fill(Likelihood(1.0));
    for (const auto& [o1, o2, p1, p2] : {std::array<int, 4>{A, B, A, C}, {A, B, A, B}}) {
        const std::array<double, 4> x = c.locus(0, o1, o2, p1, p2);
        for (std::size_t r = 0; r < 4; ++r) l[r] = l[r] * x[r];
    }
    const Verdict v = conclude(l);
    // parent 0.06, full sibling 0.07875, second degree 0.07875, unrelated 0.09
    EXPECT_NEAR(v.llr, std::log10(0.06 / 0.09), 1e-12);
    EXPECT_EQ(v.best, Relationship::unrelated);
    // An excluded candidate without error: -inf, and the verdict is another.
    l[0] = Likelihood();
    const Verdict w = conclude(l);
    EXPECT_TRUE(std::isinf(w.llr) && w.llr < 0);
    EXPECT_NE(w.best, Relationship::parent);
    EXPECT_STREQ(relationship_name(Relationship::second_degree), "second_degree");
}

} // namespace
