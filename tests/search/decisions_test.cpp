// The decisions of an offspring and what is published from them: the two
// orders of a pair of individuals of unknown sex as one pair, one
// individual never in both roles, the loops of assignments broken at their
// weakest link, and the pedigree with parents before offspring.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "genotypes/allele_probabilities.h"
#include "search/assign.h"
#include "search/context.h"
#include "search/pedigree.h"
#include "search/score.h"

using namespace parentage;

namespace {

// Strict: probability 0.99 and check 1; relaxed: 0.9 and 0; the same for
// every kind of decision.
RoleLevels levels() {
    Levels l;
    l.strict = {true, 0.99, 1.0, 0.01};
    l.relaxed = {true, 0.9, 0.0, 0.04};
    return {l, l, l};
}

Individual born(const std::string& id, double birth) {
    Individual x;
    x.id = id;
    x.birth = birth;
    return x;
}

// An offspring whose mother decision names `mother` with probability p and
// check `check`.
Assignment mothered(int offspring, int mother, double p, double check) {
    Assignment a;
    a.offspring = offspring;
    a.mother_decision.mother = mother;
    a.mother_decision.p = p;
    a.mother_decision.check = check;
    return a;
}

TEST(Loops, TwoWayLinkKeepsTheStrongerDirection) {
    // 0 and 1 without birth dates, each published as the other's mother:
    // 1 as 0's at strict, 0 as 1's at relaxed.
    const std::vector<Individual> pop = {born("a", -1), born("b", -1)};
    std::vector<Assignment> a = {mothered(0, 1, 0.999, 2.0), mothered(1, 0, 0.95, 0.5)};
    EXPECT_EQ(settle_assignments(a, levels(), pop, 2), 1);
    EXPECT_EQ(a[0].mother, 1);
    EXPECT_EQ(a[0].level, Confidence::strict);
    EXPECT_EQ(a[1].mother, -1);
    EXPECT_TRUE(a[1].mother_dropped);
    EXPECT_EQ(a[1].level, Confidence::none);
}

TEST(Loops, DatedLinksStayAndTheWeakestOpenLinkGoes) {
    // 0 born after 1: 1 as 0's mother is ordered by the dates. 1's mother
    // 2 and 2's mother 0 have no dates to order them; 0 as 2's mother is
    // the weaker and closes the loop 0 -> 1 -> 2 -> 0.
    const std::vector<Individual> pop = {born("a", 2010), born("b", 2005), born("c", -1)};
    std::vector<Assignment> a = {mothered(0, 1, 0.95, 0.5), mothered(1, 2, 0.999, 2.0),
                                 mothered(2, 0, 0.995, 1.5)};
    EXPECT_EQ(settle_assignments(a, levels(), pop, 3), 1);
    EXPECT_EQ(a[0].mother, 1);
    EXPECT_EQ(a[1].mother, 2);
    EXPECT_EQ(a[2].mother, -1);
}

TEST(Pedigree, ParentsBeforeOffspringAndDeclaredParentsThatAgree) {
    // 0 is the offspring of 1 (published) and of the declared father 2,
    // who is among its candidates; 3 declares a father 2 too, but not among
    // its candidates.
    std::vector<Individual> pop = {born("o", 2010), born("m", 2005), born("f", 2004),
                                   born("x", 2011)};
    pop[0].father = "f";
    pop[3].father = "f";
    std::vector<Assignment> a = {mothered(0, 1, 0.999, 2.0), mothered(1, -1, 0, 0),
                                 mothered(2, -1, 0, 0), mothered(3, -1, 0, 0)};
    a[0].declared_father_listed = true;
    settle_assignments(a, levels(), pop, 4);
    const IdLookup lookup(pop, 4);
    const auto links = [&] {
        std::vector<ParentLinks> l;
        for (const Assignment& x : a) l.push_back(parent_links(x, pop, 4, lookup, false, true));
        return l;
    };
    const std::vector<PedigreeRow> rows = pedigree_rows(links(), Confidence::strict, 4);
    ASSERT_EQ(rows.size(), 4u);
    std::vector<int> order;
    for (const PedigreeRow& r : rows) order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(rows[2].dam, 1);
    EXPECT_EQ(rows[2].sire, 2);
    EXPECT_EQ(rows[3].sire, -1);
    // At the strict level a relaxed parent stays out.
    a[0].mother_decision.check = 0.5;
    settle_assignments(a, levels(), pop, 4);
    EXPECT_EQ(pedigree_rows(links(), Confidence::strict, 4)[1].dam, -1);
    EXPECT_EQ(pedigree_rows(links(), Confidence::relaxed, 4)[2].dam, 1);
}

class Decisions : public SettingsTable {};

TEST_F(Decisions, PairOfUnknownSexInEitherOrderIsOnePair) {
    // The offspring 2 of two individuals of unknown sex 0 and 1, typed at
    // 20 loci; unrelated others for the frequencies.
    settings.locus_count = 20;
    settings.error_rate = 0.01;
    settings.sampling_rate = 0.8;
    settings.max_incompatible = 2;
    std::vector<Individual> pop;
    std::uint32_t s = 7;
    const auto next = [&] { return s = s * 1664525u + 1013904223u; };
    for (int k = 0; k < 12; ++k) {
        Individual x(settings.locus_count, 0);
        x.id = std::to_string(k);
        x.sex = 'N';
        x.birth = k == 2 ? 2010 : 2000;
        x.missing_alleles = 0;
        std::vector<int> alleles(x.genotype.size());
        for (int& g : alleles) g = 100 + static_cast<int>(next() >> 28);
        x.genotype = alleles;
        pop.push_back(x);
    }
    for (int l = 0; l < settings.locus_count; ++l)
        for (int c = 0; c < 2; ++c)
            pop[2].genotype[static_cast<std::size_t>(2 * l + c)] =
                pop[static_cast<std::size_t>(c)]
                    .genotype[static_cast<std::size_t>(2 * l + (next() >> 31))];
    const int nb[3] = {0, 0, 12};
    AlleleProbabilities freq(settings.locus_count);
    freq.count_frequencies(pop, 12, 1);
    SearchContext ctx(settings, pop, nb, &freq, 1);
    ctx.make_assignments = true;
    ctx.relationship_check = std::make_unique<RelationshipCheck>(freq, settings.error_rate);
    ctx.relationship_check->tabulate(*ctx.classes);
    Workspace ws;
    OffspringResult r;
    score(ctx, ws, 2, r);
    // The pair file lists both orders, each with about half.
    double both = 0;
    for (const PairLine& l : r.pairs)
        if ((l.m == 0 && l.f == 1) || (l.m == 1 && l.f == 0)) both += l.p;
    const Assignment a = assign(ctx, r);
    EXPECT_EQ(a.pair_decision.mother, 0);
    EXPECT_EQ(a.pair_decision.father, 1);
    EXPECT_DOUBLE_EQ(a.pair_decision.p, both);
    EXPECT_GT(a.pair_decision.p, 0.9);
    // Each parent alone: the two of them, one in each role.
    const int m = a.mother_decision.mother, f = a.father_decision.father;
    EXPECT_TRUE((m == 0 && f == 1) || (m == 1 && f == 0)) << m << " " << f;
    // Right in either order.
    EXPECT_TRUE(decided_rightly(a.pair_decision, Role::pair, 1, 0, 0));
    EXPECT_TRUE(decided_rightly(a.mother_decision, Role::mother, 1 - m, m, 0));
}

} // namespace
